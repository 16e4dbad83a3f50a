#pragma once

#include "BuildInfo.h"

#include <QIcon>
#include <QString>

namespace lq {

// The application title: the taskbar text and the caption of the general error report.
inline QString productTitle()
{
    return QStringLiteral("铃泉MP3音乐定时播放器");
}

// The version text comes from the build, so the caption always names the running build.
inline QString fileVersionText()
{
    return QStringLiteral(LINGQUAN_FILE_VERSION);
}

inline QString mainWindowCaption()
{
    return productTitle() + fileVersionText() + QStringLiteral(" Beta1");
}

// Name of the single-instance guard, one per user session.
inline QString instanceGuardName()
{
    return QStringLiteral("CHIMELMP3play");
}

inline QString secondInstanceCaption()
{
    return QStringLiteral("错误");
}

inline QString secondInstanceText()
{
    return QStringLiteral("DO3rivuv程序已运行！");
}

// The bell of the window, the tray and the taskbar (from the app's resources).
QIcon applicationIcon();

} // namespace lq

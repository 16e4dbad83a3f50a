#pragma once

#include "platform/core/FileChooser.h"

namespace lq::test {

// Answers the file dialogs with what the test put in; records what was asked.
class FakeFileChooser final : public FileChooser
{
public:
    QStringList nextFiles;
    QString nextFolder;
    QString lastFilter;
    QString lastTitle;

    QStringList openFiles(const QString& filter) override
    {
        lastFilter = filter;
        return nextFiles;
    }
    QString chooseFolder(const QString& title) override
    {
        lastTitle = title;
        return nextFolder;
    }
};

} // namespace lq::test

#pragma once

#include <QObject>
#include <QString>

namespace lq::test {

// The child `name` of `parent`, found by object name. A missing child ends the test program with
// the name, instead of a crash on a null pointer somewhere later.
template <typename T> T* child(const QObject* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

} // namespace lq::test

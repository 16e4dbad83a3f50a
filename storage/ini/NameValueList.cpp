/*
 * Keeps the lines exactly as given and finds a name by comparing the text before the first "="
 * with letter case ignored. A list of 32 lines or fewer is scanned on each look-up. A longer list
 * builds a hash from folded name to first line at its first look-up; append keeps that hash
 * current, while removeAt and clear drop it. A line without "=" is listed but never found by name.
 */
#include "storage/ini/NameValueList.h"

namespace lq {

// A line without "=" is all name, so "Path=C:\a=b" gives the name "Path" and the value "C:\a=b".
static QString nameOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

QString NameValueList::nameAt(int i) const
{
    return nameOf(m_lines.at(i));
}

QString NameValueList::valueAt(int i) const
{
    const QString& line = m_lines.at(i);
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

QStringList NameValueList::names() const
{
    QStringList out;
    out.reserve(m_lines.size());
    for (const QString& line : m_lines)
        out.append(nameOf(line));
    return out;
}

void NameValueList::append(const QString& line)
{
    m_lines.append(line);
    // Only an index already built needs the new line; a name listed before keeps its earlier line,
    // so the index always points at the first occurrence.
    if (m_indexed && line.contains(u'=')) {
        const QString folded = nameOf(line).toCaseFolded();
        if (!m_index.contains(folded))
            m_index.insert(folded, int(m_lines.size()) - 1);
    }
}

bool NameValueList::appendIfNew(const QString& name, const QString& value)
{
    if (contains(name))
        return false;
    // A name holding "=" would be cut at that "=" in the stored line, so append indexes it by the
    // name cut from the line.
    if (!m_indexed || name.contains(u'=')) {
        append(name, value);
        return true;
    }
    // The name given serves as the index's key: no second copy cut from the new line.
    m_lines.append(name + u'=' + value);
    m_index.insert(name.toCaseFolded(), int(m_lines.size()) - 1);
    return true;
}

int NameValueList::indexOfName(const QString& name) const
{
    // At 33 lines the first look-up folds every name once; at 32 or fewer no index is built.
    constexpr int kScanUpTo = 32;
    if (m_lines.size() > kScanUpTo) {
        if (!m_indexed) {
            m_index.reserve(m_lines.size());
            for (int i = 0; i < m_lines.size(); ++i) {
                if (!m_lines.at(i).contains(u'='))
                    continue; // no name anybody can look up
                const QString folded = nameOf(m_lines.at(i)).toCaseFolded();
                if (!m_index.contains(folded))
                    m_index.insert(folded, i);
            }
            m_indexed = true;
        }
        return m_index.value(name.toCaseFolded(), -1);
    }
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // The length test runs first, so only a line whose name is exactly as long gets the
        // case-blind comparison.
        if (eq == name.size() && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString NameValueList::value(const QString& name) const
{
    const int i = indexOfName(name);
    return i < 0 ? QString() : valueAt(i);
}

void NameValueList::setValue(const QString& name, const QString& value)
{
    const int i = indexOfName(name);
    // Setting an empty value never stores "name=": it removes the line, which drops the index.
    if (value.isEmpty()) {
        if (i >= 0)
            removeAt(i);
        return;
    }
    if (i >= 0)
        m_lines[i] = name + u'=' + value; // same name: the index holds
    else
        append(name + u'=' + value);
}

} // namespace lq

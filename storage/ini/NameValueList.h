#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace lq {

// An ordered list of "name=value" lines looked up by name (the text before the first "=").
// This is the list type of the library map, the schedule list and the holiday list.
// Name lookup ignores letter case, as the INI names it mirrors do.
class NameValueList
{
public:
    NameValueList() = default;
    explicit NameValueList(QStringList lines) : m_lines(std::move(lines)) {}

    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    void clear()
    {
        m_lines.clear();
        dropIndex();
    }

    const QStringList& lines() const { return m_lines; }
    const QString& lineAt(int i) const { return m_lines.at(i); }
    void append(const QString& line);
    void append(const QString& name, const QString& value) { append(name + u'=' + value); }
    // Appends the line unless the name is listed already; whether it did. The look-up index is
    // kept up to date as the list grows, so building a long list this way stays linear.
    bool appendIfNew(const QString& name, const QString& value);
    void reserve(int size) { m_lines.reserve(size); }
    void removeAt(int i)
    {
        m_lines.removeAt(i);
        dropIndex();
    }

    QString nameAt(int i) const;
    QString valueAt(int i) const;
    QStringList names() const;

    int indexOfName(const QString& name) const;
    bool contains(const QString& name) const { return indexOfName(name) >= 0; }
    // The value of the first line with that name; empty when there is none.
    QString value(const QString& name) const;
    // Replaces the value of the first line with that name, or appends a line. An empty value
    // removes the line instead.
    void setValue(const QString& name, const QString& value);

    bool operator==(const NameValueList& other) const { return m_lines == other.m_lines; }

private:
    void dropIndex() const
    {
        m_index.clear();
        m_indexed = false;
    }

    QStringList m_lines;
    // Folded name -> first line with it, built at the first look-up of a long list, so a schedule
    // of a line per second of the day is not scanned once per look-up.
    mutable QHash<QString, int> m_index;
    mutable bool m_indexed = false;
};

} // namespace lq

#pragma once

#include <QString>

#include <memory>

namespace lq::ini {

namespace detail {
struct Parsed;
struct Section;
} // namespace detail

// One section of a data file as one read found it, for going through a long section once (the
// data check): names and values are made when asked for, and look-ups by name use the index
// the read built. Unlike a listing it keeps no string per line, so a section of a hundred
// thousand lines costs no memory beyond the parsed file.
class SectionView
{
public:
    // Empty when the file cannot be read or has no such section.
    SectionView(const QString& file, const QString& section);
    ~SectionView();
    SectionView(const SectionView&) = delete;
    SectionView& operator=(const SectionView&) = delete;

    int count() const;
    QString nameAt(int i) const;
    // The value of the first line with line i's name, as a read by key gives it.
    QString valueAt(int i) const;
    // The position of the first line with that name (letter case ignored as the store ignores
    // it); -1 when there is none.
    int indexOf(const QString& name) const;
    bool contains(const QString& name) const { return indexOf(name) >= 0; }

private:
    std::shared_ptr<const detail::Parsed> m_file;
    const detail::Section* m_section = nullptr;
};

} // namespace lq::ini

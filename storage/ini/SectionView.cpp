/*
 * Keeps the shared parsed file alive, so the section pointer into it stays valid as long as the
 * view does. A missing or unreadable file leaves the section null and count() at 0.
 */
#include "storage/ini/SectionView.h"

#include "storage/ini/Codec.h"
#include "storage/ini/ParseCache.h"

#include <algorithm>

namespace lq::ini {

using namespace detail;

SectionView::SectionView(const QString& file, const QString& section)
{
    if (load(file, m_file) != LoadResult::Loaded)
        return;
    m_section = m_file->section(codec::toLocal8(section));
}

SectionView::~SectionView() = default;

int SectionView::count() const
{
    return m_section ? int(m_section->keys.size()) : 0;
}

QString SectionView::nameAt(int i) const
{
    // Both accessors need a view that is not empty and an i from 0 to count() minus 1.
    return codec::fromLocal8(m_file->lines.at(m_section->keys.at(i)).name);
}

QString SectionView::valueAt(int i) const
{
    return codec::fromLocal8(valueOf(*m_file, m_file->firstLineLike(*m_section, m_section->keys.at(i))));
}

int SectionView::indexOf(const QString& name) const
{
    if (!m_section)
        return -1;
    const int line = m_file->keyLine(*m_section, codec::toLocal8(name));
    if (line < 0)
        return -1;
    // The section's key lines are in file order, so the line's position is found by halving.
    const auto it = std::lower_bound(m_section->keys.cbegin(), m_section->keys.cend(), line);
    return int(it - m_section->keys.cbegin());
}

} // namespace lq::ini

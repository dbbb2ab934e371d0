/*
 * Keeps translations as byte ranges in one growing character array and finds them through a hash
 * table with linear probing. Writing goes through entryFor, which finds or appends the source's
 * entry, and then store, which appends bytes and returns their offset and size. Reading starts
 * with a look-up by source, whose entry number the accessors then use to decode ranges into
 * QString. No entry is removed, and a replaced text leaves its old bytes in the array.
 */
#include "frame/l10n/text_bundle.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace zarn {
namespace {

// Offsets are 32-bit: far beyond any bundle (the loader caps a file at 8 MB).
constexpr std::size_t kMaxChars = 0xFFFFFFF0u;

} // namespace

ZarnTextBundle::ZarnTextBundle()
    // Seeded per bundle: sources chosen to share one slot under a fixed hash spread out.
    : m_seed(std::size_t(QRandomGenerator::system()->generate64()))
{
}

// The seed is fixed at construction, so a hash taken before grow still holds after it; only the
// mask changes.
std::size_t ZarnTextBundle::hashOf(std::string_view bytes) const { return qHashBits(bytes.data(), bytes.size(), m_seed); }

// Repeats the walk of each source's look-up and counts the slots visited, the matching one
// included: a source in its home slot counts 1.
std::size_t ZarnTextBundle::longestProbe() const
{
    std::size_t longest = 0;
    if (m_slots.empty())
        return 0;
    const std::size_t mask = m_slots.size() - 1;
    for (const Entry &e : m_entries) {
        std::size_t steps = 1;
        for (std::size_t i = hashOf(view(e.source, e.sourceSize)) & mask;; i = (i + 1) & mask, ++steps) {
            const Entry &at = m_entries[std::size_t(m_slots[i] - 1)];
            if (at.source == e.source)
                break;
        }
        longest = std::max(longest, steps);
    }
    return longest;
}

ZarnTextBundle::Span ZarnTextBundle::store(std::string_view bytes)
{
    // Checked before the append, so a refusal leaves the characters unchanged and neither cast
    // below can lose high bits.
    if (m_chars.size() + bytes.size() > kMaxChars)
        throw std::length_error("translation bundle too large");
    Span s{std::uint32_t(m_chars.size()), std::uint32_t(bytes.size())};
    m_chars.append(bytes);
    return s;
}

// The hash must be hashOf of the same source, since it alone picks the starting slot.
int ZarnTextBundle::lookup(std::string_view source, std::size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::int32_t slot = m_slots[i];
        // A free slot proves the source absent: slots are never freed one by one, so an insert
        // would have stopped here or earlier.
        if (slot == 0)
            return -1;
        const Entry &e = m_entries[std::size_t(slot - 1)];
        if (view(e.source, e.sourceSize) == source)
            return slot - 1;
    }
}

void ZarnTextBundle::grow()
{
    // Sizes stay powers of two, which lets a mask replace the modulo. With 64 slots, 32 entries
    // fit; the 33rd gives 33 * 2 = 66 > 64 and doubles the table to 128.
    const std::size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
    m_slots.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t n = 0; n < m_entries.size(); ++n) {
        const Entry &e = m_entries[n];
        std::size_t i = hashOf(view(e.source, e.sourceSize)) & mask;
        // The sources are already distinct, so placing one needs only a free slot and no text
        // comparison.
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = std::int32_t(n + 1);
    }
}

int ZarnTextBundle::entryFor(std::string_view source)
{
    const std::size_t hash = hashOf(source);
    if (const int found = lookup(source, hash); found >= 0)
        return found;
    // At most half full, so a probe always ends at a free slot.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        grow();
    const Span s = store(source);
    Entry e;
    e.source = s.offset;
    e.sourceSize = s.size;
    m_entries.push_back(e);
    // Read after grow, which may have changed the table's size and so the home slot of the same
    // hash.
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    // The size after push_back is the entry number plus one: the first entry writes 1 here and
    // returns 0.
    m_slots[i] = std::int32_t(m_entries.size());
    return int(m_entries.size() - 1);
}

void ZarnTextBundle::put(std::string_view source, std::string_view text)
{
    const int n = entryFor(source);
    const Span t = store(text);
    // Taken after entryFor, whose push_back can move the entries and leave an earlier reference
    // dangling.
    Entry &e = m_entries[std::size_t(n)];
    e.text = t.offset;
    e.textSize = t.size;
}

void ZarnTextBundle::putForms(std::string_view source, const std::vector<Form> &forms)
{
    const int n = entryFor(source);
    std::string_view general;
    bool haveGeneral = false;
    // Both form arrays grow in step, so one index serves a category and its text.
    const std::size_t first = m_formTexts.size();
    for (const Form &f : forms) {
        m_formCategories.push_back(store(f.category));
        m_formTexts.push_back(store(f.text));
        // A repeated "other" leaves the last one as the general form, in agreement with form().
        if (f.category == "other") {
            general = f.text;
            haveGeneral = true;
        }
    }
    if (!haveGeneral && !forms.empty())
        general = forms.front().text;
    const Span t = store(general);
    Entry &e = m_entries[std::size_t(n)];
    e.text = t.offset;
    e.textSize = t.size;
    // The entry's forms are one contiguous run. If three forms were stored before and this text
    // has two, firstForm is 3 and formCount 2, so readers visit indexes 3 and 4.
    e.firstForm = std::uint32_t(first);
    e.formCount = std::uint32_t(forms.size());
    e.countText = true;
}

int ZarnTextBundle::findUtf8(QByteArrayView source) const
{
    const std::string_view s(source.data(), std::size_t(source.size()));
    return lookup(s, hashOf(s));
}

int ZarnTextBundle::find(QStringView source) const
{
    // Spares an empty bundle the conversion to UTF-8.
    if (m_entries.empty())
        return -1;
    return findUtf8(source.toUtf8());
}

// The entry must be a number from a look-up that succeeded; -1 is not checked here or in the other
// accessors.
QString ZarnTextBundle::source(int entry) const
{
    const Entry &e = m_entries[std::size_t(entry)];
    return QString::fromUtf8(m_chars.data() + e.source, qsizetype(e.sourceSize));
}

QString ZarnTextBundle::text(int entry) const
{
    const Entry &e = m_entries[std::size_t(entry)];
    return QString::fromUtf8(m_chars.data() + e.text, qsizetype(e.textSize));
}

std::optional<QString> ZarnTextBundle::form(int entry, QStringView category) const
{
    const Entry &e = m_entries[std::size_t(entry)];
    const QByteArray wanted = category.toUtf8();
    const std::string_view w(wanted.constData(), std::size_t(wanted.size()));
    std::optional<QString> found;
    // A category named twice keeps its last text, as a JSON object does.
    for (std::uint32_t i = e.firstForm; i < e.firstForm + e.formCount; ++i) {
        const Span c = m_formCategories[i];
        if (view(c.offset, c.size) == w) {
            const Span t = m_formTexts[i];
            found = QString::fromUtf8(m_chars.data() + t.offset, qsizetype(t.size));
        }
    }
    return found;
}

// Inserting in stored order lets the last text of a repeated category win, the same answer form()
// gives.
QHash<QString, QString> ZarnTextBundle::forms(int entry) const
{
    QHash<QString, QString> out;
    const Entry &e = m_entries[std::size_t(entry)];
    for (std::uint32_t i = e.firstForm; i < e.firstForm + e.formCount; ++i) {
        const Span c = m_formCategories[i], t = m_formTexts[i];
        out.insert(QString::fromUtf8(m_chars.data() + c.offset, qsizetype(c.size)), QString::fromUtf8(m_chars.data() + t.offset, qsizetype(t.size)));
    }
    return out;
}

// Counts capacity rather than size, so room reserved by growth is included.
std::size_t ZarnTextBundle::heapBytes() const
{
    return m_chars.capacity() + m_entries.capacity() * sizeof(Entry) + (m_formCategories.capacity() + m_formTexts.capacity()) * sizeof(Span)
           + m_slots.capacity() * sizeof(std::int32_t);
}

} // namespace zarn

#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// One language's translations held compactly: every source text and translation once,
// UTF-8, in one character array, with an open hash of entry numbers over the sources. A
// count text also keeps its forms by plural category ({"one": ..., "other": ...}); its
// plain text is the general form. Entries keep the order in which they were first put.
class ZarnTextBundle {
public:
    struct Form {
        std::string_view category;
        std::string_view text;
    };

    ZarnTextBundle();

    // A source put before keeps its place and takes the new text; its forms stay.
    void put(std::string_view source, std::string_view text);
    // A count text: its forms in file order (they replace any it had) and its general
    // form as the plain text: "other", else the first form, else the empty text.
    void putForms(std::string_view source, const std::vector<Form> &forms);

    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    // The entry of a source text, or -1.
    int find(QStringView source) const;
    int findUtf8(QByteArrayView source) const;
    bool contains(QStringView source) const { return find(source) >= 0; }

    QString source(int entry) const;
    QString text(int entry) const;
    bool textIsEmpty(int entry) const { return m_entries[std::size_t(entry)].textSize == 0; }
    // Whether the entry was written as an object of forms (even an empty one).
    bool isCountText(int entry) const { return m_entries[std::size_t(entry)].countText; }
    bool hasForms(int entry) const { return m_entries[std::size_t(entry)].formCount > 0; }
    // The form of a plural category; nullopt when the entry has none for it.
    std::optional<QString> form(int entry, QStringView category) const;
    // All forms, category -> text (empty for a plain text).
    QHash<QString, QString> forms(int entry) const;
    // Bytes held, for the benchmarks.
    std::size_t heapBytes() const;
    // The most slots any source's look-up passes, for the tests and benchmarks.
    std::size_t longestProbe() const;

private:
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Entry {
        std::uint32_t source = 0, sourceSize = 0;
        std::uint32_t text = 0, textSize = 0;
        std::uint32_t firstForm = 0, formCount = 0;
        bool countText = false;
    };

    Span store(std::string_view bytes);
    std::string_view view(std::uint32_t offset, std::uint32_t size) const { return std::string_view(m_chars).substr(offset, size); }
    std::size_t hashOf(std::string_view bytes) const;
    int lookup(std::string_view source, std::size_t hash) const;
    int entryFor(std::string_view source); // finds or appends
    void grow();

    std::string m_chars;
    std::vector<Entry> m_entries;
    std::vector<Span> m_formCategories;
    std::vector<Span> m_formTexts;
    std::vector<std::int32_t> m_slots; // entry number + 1; 0 is free
    std::size_t m_seed = 0;
};

} // namespace zarn

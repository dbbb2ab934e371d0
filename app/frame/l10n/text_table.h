#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace zarn {

// Where one text of a compiled table lies in the table's UTF-8 characters.
struct ZarnTextRef {
    std::uint32_t offset;
    std::uint32_t size; // kAbsent: the cell has no text
};

// A constant table of texts compiled into the module (cmake/l10n_tables.py): rows of
// cells, each a text or absent, all texts UTF-8 in one character array. Nothing is
// parsed or copied until a text is asked for, and then only that text.
class ZarnTextTable {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    constexpr ZarnTextTable(const char *text, const ZarnTextRef *cells, int rows, int columns)
        : m_text(text), m_cells(cells), m_rows(rows), m_columns(columns)
    {
    }

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool has(int row, int column) const { return inside(row, column) && cell(row, column).size != kAbsent; }
    // The cell's UTF-8 bytes; empty when absent.
    QByteArrayView utf8(int row, int column) const
    {
        if (!has(row, column))
            return {};
        const ZarnTextRef &r = cell(row, column);
        return QByteArrayView(m_text + r.offset, qsizetype(r.size));
    }
    // The cell's text; the empty text when absent.
    QString text(int row, int column) const { return QString::fromUtf8(utf8(row, column)); }
    std::optional<QString> find(int row, int column) const
    {
        if (!has(row, column))
            return std::nullopt;
        return text(row, column);
    }
    // The row of each text of one column (a later row wins a repeated text).
    QHash<QString, int> index(int column) const
    {
        QHash<QString, int> out;
        out.reserve(m_rows);
        for (int r = 0; r < m_rows; ++r)
            out.insert(text(r, column), r);
        return out;
    }

private:
    bool inside(int row, int column) const { return row >= 0 && row < m_rows && column >= 0 && column < m_columns; }
    const ZarnTextRef &cell(int row, int column) const { return m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)]; }

    const char *m_text;
    const ZarnTextRef *m_cells;
    int m_rows;
    int m_columns;
};

} // namespace zarn

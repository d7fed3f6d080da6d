/*
 * Tests the row store and its builder. Rows drop trailing empty cells, read as empty past their
 * end, and keep oversized and NUL-holding cells. They survive erasing and popping. The builder
 * accepts cells in any row and column order and yields rows as if written in order.
 */
#include <gtest/gtest.h>

#include "workbook/cellrows.h"

using namespace talvex;

namespace {

std::vector<std::string> Cells(const TCellRows& rows, size_t r) {
    return rows[r].Strings();
}

TEST(CellRows, RowsKeepTheirCellsWithoutTrailingEmptyOnes) {
    TCellRows rows;
    rows.push_back(std::vector<std::string>{"a", "", "c", "", ""});
    rows.push_back(std::vector<std::string>{"", ""});
    // 2 << 20 is 2,097,152 bytes, a single cell bigger than one storage block.
    rows.push_back(std::vector<std::string>{std::string(2 << 20, 'x'), "after a row larger than a block"});
    // The explicit length 2 keeps the embedded NUL, which a plain literal would stop at.
    rows.push_back(std::vector<std::string_view>{"张三", std::string_view("\0z", 2)});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Cells(rows, 0), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_TRUE(rows[1].empty());
    EXPECT_EQ(rows[1][3], "") << "a cell past a row's end reads as empty";
    EXPECT_EQ(rows[2][0].size(), size_t{2} << 20);
    EXPECT_EQ(rows[2][1], "after a row larger than a block");
    EXPECT_EQ(rows[3][1], std::string_view("\0z", 2));
    // Row 0 kept three cells, so asking for four pads the result with one empty string.
    EXPECT_EQ(rows[0].Strings(4), (std::vector<std::string>{"a", "", "c", ""}));

    // Only row 1 is empty, leaving three rows; dropping the first then makes the large row index
    // 0, and pop_back removes the NUL row.
    rows.EraseIf([](const TCellRow& row) { return row.empty(); });
    ASSERT_EQ(rows.size(), 3u);
    rows.EraseFront(1);
    EXPECT_EQ(rows[0][1], "after a row larger than a block");
    rows.pop_back();
    EXPECT_EQ(rows.size(), 1u);
}

TEST(CellRows, CellsComingOutOfOrderLandWhereTheyBelong) {
    TCellRows rows;
    {
        TCellRowsBuilder builder(rows);
        builder.Put(0, 2, "c1");
        builder.Put(0, 0, "a1");
        builder.Put(3, 1, "b4");
        builder.Put(0, 1, "b1");  // a row met again keeps what it had
        builder.Put(3, 1, "b4'"); // a cell given twice keeps its last text
        builder.Put(5, 0, "");    // an empty text adds nothing
        EXPECT_EQ(builder.FirstColumn(), 0u);
        // EndColumn is one past the highest column given text: column 2 gives 3.
        EXPECT_EQ(builder.EndColumn(), 3u);
    }
    // Rows are read only after the builder's scope has closed. There are four rows because the
    // highest row given text is 3; the empty text at row 5 adds none.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Cells(rows, 0), (std::vector<std::string>{"a1", "b1", "c1"}));
    EXPECT_TRUE(rows[1].empty());
    EXPECT_TRUE(rows[2].empty());
    EXPECT_EQ(Cells(rows, 3), (std::vector<std::string>{"", "b4'"}));

    // A sheet jumping between two rows at every cell lands as one written in order.
    TCellRows jumping;
    {
        TCellRowsBuilder builder(jumping);
        // 20,000 Puts alternating between rows 0 and 1 at every column.
        for (size_t c = 0; c < 10'000; ++c) {
            builder.Put(0, c, "r1c" + std::to_string(c));
            builder.Put(1, c, "r2c" + std::to_string(c));
        }
    }
    ASSERT_EQ(jumping.size(), 2u);
    ASSERT_EQ(jumping[0].size(), 10'000u);
    ASSERT_EQ(jumping[1].size(), 10'000u);
    EXPECT_EQ(jumping[0][9'999], "r1c9999");
    EXPECT_EQ(jumping[1][0], "r2c0");
    EXPECT_EQ(jumping[1][5'000], "r2c5000");
}

} // namespace

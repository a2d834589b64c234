#include "Classes/Puzzle/Board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Device.h"
#include "tests/Classes/Puzzle/BoardFixtures.h"

namespace {

using vardle::test::FakeBlock;
using vardle::test::makeBoard;

FakeBlock horizontal(int64_t x, int64_t y, int32_t length, int32_t goal = 0) {
  return FakeBlock{1, goal, length, {x, y}};
}
FakeBlock vertical(int64_t x, int64_t y, int32_t length) { return FakeBlock{0, 0, length, {x, y}}; }

// One row of the grid as digits.
std::string rowOf(const Board& board, int32_t y) {
  std::string s;
  for (int32_t x = 0; x < board.column(); ++x) s += static_cast<char>('0' + board.grid()[y * board.column() + x]);
  return s;
}

class DeviceScope {
 public:
  explicit DeviceScope(const char* name) { EXPECT_TRUE(os::setCurrentDeviceProfile(name)); }
  ~DeviceScope() { os::setCurrentDeviceProfile(os::kDefaultDeviceProfile); }
};

TEST(BoardTest, CreationGivesAClearedRowMajorGrid) {
  auto board = makeBoard(7, 3);
  EXPECT_EQ(board->gridSize(), 21);
  EXPECT_EQ(board->cellWidth(), 0.0);
  auto block = horizontal(5, 1, 2);
  board->putBlock(&block);
  EXPECT_EQ(rowOf(*board, 0), "0000000");
  EXPECT_EQ(rowOf(*board, 1), "0000033");
  board->clear();
  EXPECT_EQ(rowOf(*board, 1), "0000000");
  EXPECT_EQ(os::createOwned<Board>([](Board* b) { return b->initWithColumn(-1, 6); }), nullptr);
}

TEST(BoardTest, CellCodesByAxisKeyAndLength) {
  struct Case {
    FakeBlock block;
    uint8_t code;
  } cases[] = {
      {vertical(0, 0, 2), 1},        {vertical(0, 0, 3), 2},        {vertical(0, 0, 1), 2},
      {FakeBlock{0, 1, 2, {0, 0}}, 1},  // a vertical key block is coded as any vertical block
      {horizontal(0, 0, 2), 3},      {horizontal(0, 0, 3), 4},      {horizontal(0, 0, 1), 4},
      {horizontal(0, 0, 2, 1), 5},   {horizontal(0, 0, 3, 1), 5},
  };
  for (auto& c : cases) {
    auto board = makeBoard();
    board->putBlock(&c.block);
    EXPECT_EQ(board->grid()[0], c.code) << "orient " << c.block.orient_ << " goal " << c.block.goal_ << " length "
                                        << c.block.length_;
  }
}

TEST(BoardTest, FreeSpaceAlongTheAxis) {
  auto board = makeBoard();
  board->setContentSize(CGSizeMake(300, 300));
  // Row 0: a 2-block at the left edge alone in its row.
  auto edge = horizontal(0, 0, 2);
  // Row 1: "..22.#" : the free space stops at the first occupied cell.
  auto middle = horizontal(2, 1, 2);
  auto fixed = vertical(5, 1, 1);
  // Column 0: a 3-block in rows 2-4, under the edge block's row with one free row between.
  auto tall = vertical(0, 2, 3);
  for (FakeBlock* b : {&edge, &middle, &fixed, &tall}) board->putBlock(b);

  EXPECT_EQ(board->playGridSpace(&edge), CGPointMake(0, 4));
  EXPECT_EQ(board->playSpace(&edge), CGPointMake(0, 200));
  EXPECT_EQ(board->playGridSpace(&middle), CGPointMake(2, 1));
  EXPECT_EQ(board->playGridSpace(&tall), CGPointMake(1, 1));  // row 0 holds the edge block, row 5 is free
  EXPECT_EQ(board->playSpace(&tall), CGPointMake(50, 50));

  // The block's own cells are never tested: the answer is the same with the block out of the grid.
  auto loose = horizontal(2, 1, 2);
  board->clear();
  board->putBlock(&fixed);
  EXPECT_EQ(board->playGridSpace(&loose), CGPointMake(2, 1));
}

TEST(BoardTest, MovingCarriesTheCodesAndOverlappingSpansComeOutRight) {
  auto board = makeBoard();
  auto three = horizontal(1, 0, 3);
  board->putBlock(&three);
  board->moveBlockGrid(&three, 2, 99);  // a horizontal block ignores the row argument
  EXPECT_EQ(rowOf(*board, 0), "004440");
  EXPECT_EQ(three.pos_.x, 2);
  EXPECT_EQ(three.pos_.y, 0);
  board->moveBlockGrid(&three, 1, 0);
  EXPECT_EQ(rowOf(*board, 0), "044400");
  EXPECT_EQ(three.pos_.x, 1);

  auto key = horizontal(0, 2, 2, 1);
  board->putBlock(&key);
  board->moveBlockGrid(&key, 4, 2);
  EXPECT_EQ(rowOf(*board, 2), "000055");

  auto down = vertical(5, 3, 2);
  board->putBlock(&down);
  board->moveBlockGrid(&down, 99, 4);
  EXPECT_EQ(down.pos_.y, 4);
  EXPECT_EQ(down.pos_.x, 5);
  EXPECT_EQ(rowOf(*board, 3), "000000");
  EXPECT_EQ(rowOf(*board, 4), "000001");
  EXPECT_EQ(rowOf(*board, 5), "000001");

  // A move onto the cell the block already stands on leaves it in the grid.
  board->moveBlockGrid(&down, 5, 4);
  EXPECT_EQ(rowOf(*board, 4), "000001");
}

TEST(BoardTest, NothingIsWrittenOutsideTheGrid) {
  // A block hanging over the right edge must not spill into the first cell of the next row, nor one hanging
  // over the bottom edge past the end of the grid.
  auto board = makeBoard();
  auto over = horizontal(5, 0, 2);
  auto low = vertical(3, 5, 3);
  board->putBlock(&over);
  board->putBlock(&low);
  EXPECT_EQ(rowOf(*board, 0), "000003");
  EXPECT_EQ(rowOf(*board, 1), "000000");
  EXPECT_EQ(rowOf(*board, 5), "000200");
  board->moveBlockGrid(&over, 4, 0);
  EXPECT_EQ(rowOf(*board, 0), "000030");
  EXPECT_EQ(rowOf(*board, 1), "000000");
}

TEST(BoardTest, CellSizeAndOriginByDevice) {
  struct Case {
    const char* device;
    CGSize content;
    double cell;
    CGPoint origin;
  } cases[] = {
      {"iphone", {300, 300}, 50, {10, 58}},
      {"iphone5", {300, 300}, 50, {10, 102}},
      {"iphonex", {300, 300}, 58.5, {15, 244}},  // cells grow, the content size does not
      {"ipad", {720, 720}, 120, {24, 100}},
      {"ipad-retina", {720, 720}, 120, {24, 100}},
  };
  for (const Case& c : cases) {
    DeviceScope device(c.device);
    auto board = makeBoard();
    board->setContentSize(c.content);
    EXPECT_DOUBLE_EQ(board->cellWidth(), c.cell) << c.device;
    EXPECT_DOUBLE_EQ(board->cellHeight(), c.cell) << c.device;
    EXPECT_EQ(board->contentSize(), c.content) << c.device;
    EXPECT_EQ(board->getBoardPosition(), c.origin) << c.device;
  }
}

}  // namespace

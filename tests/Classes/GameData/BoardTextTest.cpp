#include "Classes/GameData/BoardText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Puzzle/BasicSolver.h"
#include "tests/support/TestEnvironment.h"

namespace {

const std::string kPuzzle51 = "CB22B.CBB.BCC.BXXC333B.C..BB2222B22.";

TEST(BoardTextTest, BlockDataWord) {
  struct Case {
    BlockRecord record;
    uint32_t word;
  } cases[] = {
      {{2, 0, 0, 0, 2}, 0x202},  // vertical 2-block in column 2
      {{1, 2, 1, 1, 2}, 0x12E},  // key block
      {{5, 5, 0, 0, 1}, 0x551},  // fixed block
      {{3, 4, 1, 0, 3}, 0x34B},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.record.dataWord(), c.word);
    EXPECT_EQ(BlockRecord::fromDataWord(c.word), c.record);
  }
}

TEST(BoardTextTest, ReadsRecordsOfFiveNumbersWhateverSeparatesThem) {
  std::vector<BlockRecord> records;
  ASSERT_TRUE(readBlockList("0,2,1,1,2 3,0, 0,0,3\n5 5 0 0 1\r\n", &records));
  EXPECT_EQ(records, (std::vector<BlockRecord>{{0, 2, 1, 1, 2}, {3, 0, 0, 0, 3}, {5, 5, 0, 0, 1}}));
  ASSERT_TRUE(readBlockList("", &records));
  EXPECT_TRUE(records.empty());
}

TEST(BoardTextTest, RefusesTextsThatDoNotMakeABoard) {
  const char* refused[] = {
      "0,2,1,1,2 3,0,0,0",   // ends in the middle of a record
      "5,0,1,0,2",           // hangs over the right edge
      "0,4,0,0,3",           // hangs over the bottom edge
      "6,0,0,0,1",           // starts off the board
      "-1,0,1,0,2",          // negative column
      "0,0,1,0,2 1,0,0,0,2", // the second block overlaps the first
      "0,0,1,0,4",           // no such length
      "0,0,1,0,0",
      "0,0,2,0,2",           // flags are 0 or 1
      "0,0,1,0,2;1,1,0,0,2", // something other than numbers
      "0,0,1,x,2",
      "0,0,1,1,3",           // the key block is two cells long
      "0,0,0,1,1",
      "0,0,1,1,2 2,0,1,1,2", // one key block only
  };
  for (const char* text : refused) {
    vardle::test::LogCapture log;
    std::vector<BlockRecord> records{{0, 0, 0, 0, 2}};
    EXPECT_FALSE(readBlockList(text, &records)) << text;
    EXPECT_TRUE(records.empty()) << text;
    EXPECT_TRUE(log.contains("Board text refused")) << text;
  }
}

TEST(BoardTextTest, SolverTextOfBlocks) {
  std::vector<BlockRecord> blocks = {
      {0, 2, 1, 1, 2},  // key
      {2, 0, 0, 0, 2},  // B
      {3, 0, 0, 0, 3},  // C
      {4, 5, 1, 0, 2},  // 2
      {0, 4, 1, 0, 3},  // 3
      {5, 0, 0, 0, 1},  // one-cell block, vertical flag
      {5, 1, 1, 0, 1},  // one-cell block, horizontal flag: still "#"
      {4, 3, 1, 0, 2},
  };
  EXPECT_EQ(writeSolverText(blocks),
            "..BC.#"
            "..BC.#"
            "XX.C.."
            "....22"
            "333..."
            "....22");
  // A block reaching past the right edge does not spill into the next row.
  EXPECT_EQ(writeSolverText({{5, 0, 1, 0, 2}}), ".....2" + std::string(30, '.'));
}

TEST(BoardTextTest, ConvertingSolverTextToBlocks) {
  // The lower cell of a vertical block is not read as a second block.
  EXPECT_EQ(BasicSolver::convertStateToBlock("..B..." "..B..." + std::string(24, '.')), "2,0,0,0,2 ");
  EXPECT_EQ(BasicSolver::convertStateToBlock(std::string(36, '.')), "");
  // "X" always gives length 2, so a 3-cell key block comes back as a key block and a stray "X".
  EXPECT_EQ(BasicSolver::convertStateToBlock("XXX..." + std::string(30, '.')), "0,0,1,1,2 2,0,1,1,2 ");
  {
    // ... which is refused when loaded.
    vardle::test::LogCapture log;
    std::vector<BlockRecord> keys;
    EXPECT_FALSE(readBlockList(BasicSolver::convertStateToBlock("XXX..." + std::string(30, '.')), &keys));
    EXPECT_TRUE(log.contains("second key block"));
  }
  // A horizontal block in the last column reaches past the edge: blanking it must not eat the next row's block,
  // and the record is refused when loaded.
  std::string text = ".....2" "B....." "B....." + std::string(18, '.');
  EXPECT_EQ(BasicSolver::convertStateToBlock(text), "5,0,1,0,2 0,1,0,0,2 ");
  std::vector<BlockRecord> records;
  vardle::test::LogCapture log;
  EXPECT_FALSE(readBlockList(BasicSolver::convertStateToBlock(text), &records));

  // Both forms round-trip on a full board.
  ASSERT_TRUE(readBlockList(BasicSolver::convertStateToBlock(kPuzzle51), &records));
  EXPECT_EQ(records.size(), 13u);
  EXPECT_EQ(writeSolverText(records), kPuzzle51);
}

TEST(BoardTextTest, ExitCellOfTheKeyBlockBySymmetryType) {
  BlockRecord key{1, 2, 1, 1, 2};
  for (int32_t type : {0, 1}) {
    CGPoint exit{-1, -1};
    EXPECT_TRUE(exitCellOfKeyBlock(key, type, &exit));
    EXPECT_EQ(exit, CGPointMake(5, 2));
  }
  for (int32_t type : {4, 5}) {
    CGPoint exit{-1, -1};
    EXPECT_TRUE(exitCellOfKeyBlock(key, type, &exit));
    EXPECT_EQ(exit, CGPointMake(0, 2));
  }
  CGPoint untouched{-1, -1};
  EXPECT_FALSE(exitCellOfKeyBlock(key, 2, &untouched));
  EXPECT_FALSE(exitCellOfKeyBlock(BlockRecord{1, 2, 0, 1, 2}, 0, &untouched));
  EXPECT_EQ(untouched, CGPointMake(-1, -1));
}

}  // namespace

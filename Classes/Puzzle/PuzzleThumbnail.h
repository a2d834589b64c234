#pragma once
// Puzzle thumbnails: small pictures of a puzzle's starting position, drawn over "basepreview.png" and kept as PNG
// files in the documents folder's "thumbs" folder, one per puzzle and screen scale. The puzzle loader and the
// puzzle lists name them here, in one place:
//
//   key    "th%02d%06d" (pack, puzzle index), then "@2x" when the content scale is 2 or more; "thda" for daily
//          puzzles, whose pack is 0, so the two never share a file
//   file   <documents>/thumbs/<key>.png
//
// The lists render missing thumbnails on the game state's serial preview queue, one at a time, and reload the
// row alone on the main queue when its file is there. A thumbnail that could not be rendered or written (a
// read-only or full disk) is remembered until the game quits and never queued again: its row shows the default
// picture, and the reload its completion causes does not start another render.

#include <cstdint>
#include <string>

#include "os/foundation/DataFiles.h"
#include "os/ui/UITableView.h"

class UIImage;

namespace PuzzleThumbnail {

// The folder of the previews in the data folder, and the files it keeps there (os/foundation/DataFiles.h).
inline constexpr const char* kFolder = "thumbs";
inline constexpr os::DataFile kDataFiles[] = {{"*.png", os::DataFileKind::WrittenWhole, kFolder}};

// "th00000012@2x" and the like.
std::string key(int32_t pack, int32_t puzzle, bool daily);
// The key without its scale suffix: the name of a thumbnail shipped in the application's resources.
std::string resourceName(int32_t pack, int32_t puzzle, bool daily);
// The file in the documents folder.
std::string path(int32_t pack, int32_t puzzle, bool daily);

// Draws the thumbnail at the scale and writes it atomically to the file (its folder made when missing); false when the
// base image is missing or the file cannot be written. Any thread (the puzzle loader calls it on the main thread, the
// lists on the preview queue). On the main thread the file is handed to the file writer (os/foundation/FileWriter.h)
// and written on its thread, no frame waiting for the disk (a failure then is logged); until it is written, image()
// and fileImage() read what was handed.
bool render(int32_t pack, int32_t puzzle, bool daily, double scale);

// Main thread. Makes sure the thumbnail will exist: creates the "thumbs" folder when missing and, unless the file
// exists, its rendering is under way or it failed before, queues the rendering. When it ends, the key leaves the
// set of thumbnails being rendered and the row of the table is reloaded, without animation (harmless on a table
// no longer shown, which the rendering keeps alive until then). Answers whether a rendering was queued.
bool ensure(UITableView* table, const NSIndexPath& indexPath, int32_t pack, int32_t puzzle, bool daily);

// The picture a row shows: when `wanted` (thumbnails on, or the puzzle solved), the shipped resource, then the
// documents file (its "@2x" twin on screens of scale 2 or more), then "defpreview.png"; otherwise only
// "defpreview.png". nullptr when none loads.
UIImage* image(int32_t pack, int32_t puzzle, bool daily, bool wanted);
// The documents file of this run's key (path()) alone, read as image() reads it: within a small bound, and decoded
// only when its header says it is no larger than the game draws it; a damaged one is kept aside. nullptr when there
// is none, or it was damaged.
UIImage* fileImage(int32_t pack, int32_t puzzle, bool daily);

}  // namespace PuzzleThumbnail

#pragma once

namespace ntrhost {

struct CommandLine;

/**
 * ntr-host --batch: the sheet without the screen. The request becomes the criteria, through
 * the same field rules as on the screen; the command's checks run in the screen's order, then
 * the records are assembled and written, with no window, no dialog and no key event. Returns 0
 * on success, 3 when the period holds no consultation (the no-data page is written and its
 * sentence is on standard error); otherwise the message the user would have seen is on
 * standard error and the result is 1.
 */
int runBatch(const CommandLine &line, int argc, char **argv);

} // namespace ntrhost

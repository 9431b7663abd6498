#pragma once

namespace ntrhost {

struct CommandLine;

/**
 * ntr-host --batch: opens the "Ficha de Paciente" on Qt's offscreen platform through the
 * menu's IniProc, types the criteria into the fields in tab order as a user would (every exit
 * handler runs), answers the list searches with the given codes, chooses the layout and
 * clicks the command's button. Returns 0 on success; otherwise the message the user would
 * have seen is on standard error and the result is 1.
 */
int runBatch(const CommandLine &line, int argc, char **argv);

} // namespace ntrhost

#pragma once

namespace tovrin {

// `Tovrin export pdf|gif OUT IMAGE...` and `Tovrin export docx [--descending] OUT IMAGE...`:
// the gallery's exports without a window, the pictures in the order given (or the reverse). Exit
// status 0 when the file was written, 1 with a message otherwise, 2 for a usage error. argv[1] is
// "export".
int RunExportCommand(int argc, char** argv);

}  // namespace tovrin

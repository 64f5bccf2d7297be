// quenda-ctl's commands over a Session, and the program's whole run.
#pragma once

#include <QStringList>
#include <cstdio>

namespace quenda::ctl {

// Runs the command line (program name first); returns the exit code. Output goes to
// `out` and `err`; the progress line only when `err` is a terminal.
int run(const QStringList& arguments, std::FILE* out, std::FILE* err);

} // namespace quenda::ctl

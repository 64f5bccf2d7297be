// Included by the one source file of a test that starts programs while it has threads: it
// defines the sanitizer's options hook, so no second file of the program may include it.
#pragma once

#if defined(__SANITIZE_THREAD__)
// QProcess forks the test while it has threads (the simulator's, QtTest's watchdog); the
// child only replaces itself with the program, so ThreadSanitizer need not stop it there.
extern "C" const char* __tsan_default_options() {
    return "die_after_fork=0";
}
#endif

#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// What every fuzz target needs around its own checks.
namespace FuzzSupport {

// Creates the application object and drops log records, which hostile
// inputs provoke by the thousand.
void initialize(int *argc, char ***argv);

// Names the broken invariant and aborts, so that libFuzzer keeps the input.
[[noreturn]] void broken(const char *what);

} // namespace FuzzSupport

#endif // FUZZSUPPORT_H

// What the platform under test does otherwise than the other, for the tests
// that run on both and check the one place where they differ. One definition
// per platform (platform_facts_posix.cc, platform_facts_win32.cc), chosen by
// the build as the platform's own tests are.
#ifndef ZPOPCTRL_TESTS_PLATFORM_FACTS_H_
#define ZPOPCTRL_TESTS_PLATFORM_FACTS_H_

namespace zpc_test::platform_facts {

// Events are files in the session folder, which a holder that died leaves
// behind (POSIX); on Windows they are kernel objects.
extern const bool kEventsAreFiles;

// A signalled event says who signalled it (POSIX); the Windows kernel does
// not record it.
extern const bool kEventsKnowTheirAnnouncer;

// A save may replace a file that a reader holds open, which goes on reading
// the old one (POSIX); Windows refuses to replace a file that is open.
extern const bool kSavesReplaceOpenFiles;

// A temporary file loses its name as soon as it is made (POSIX); on Windows
// the name stays until the file is closed.
extern const bool kTemporaryFilesLoseTheirName;

// A program finds the module in its own folder (Windows); elsewhere by its
// run path.
extern const bool kHostsLoadTheModuleFromTheirFolder;

// The hive in force without ZPOPCTRL_HKLM; empty on Windows, where the
// system's registry is.
extern const char16_t kDefaultHivePath[];

}  // namespace zpc_test::platform_facts

#endif  // ZPOPCTRL_TESTS_PLATFORM_FACTS_H_

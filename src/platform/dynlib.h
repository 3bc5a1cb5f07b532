// Loading shared libraries at run time.
//
// A handle is one load of the library, owned by whoever got it and given
// back with FreeSharedLibrary; the library stays mapped while any load of
// it lasts. A failed load gives null and, where asked, the loader's own
// words. Every call may be made from any thread.
#ifndef ZPOPCTRL_PLATFORM_DYNLIB_H_
#define ZPOPCTRL_PLATFORM_DYNLIB_H_

#include <string>

namespace popCtrl::platform {

// An opaque handle of a loaded library; null when none.
using LibraryHandle = void*;

// The file name the platform gives the library of that name: "libNAME.so"
// ("libNAME.so.MAJOR", the installed soname, for a major version >= 0), or
// "NAME.dll" on Windows, whose file names carry no version.
std::u16string SharedLibraryFileName(const std::u16string& name, int major_version = -1);

// Loads the library at path (a path with a separator) or, for a bare file
// name, by the loader's default search. Null on failure, and then *error
// (when not null) gets the loader's own words on why (empty when it said
// nothing).
LibraryHandle LoadSharedLibrary(const std::u16string& path, std::string* error = nullptr);
// The path of the loaded library's file as the loader has it (the folder
// where its search found a bare file name); empty when it cannot be had.
std::u16string LibraryFilePath(LibraryHandle library);
// The address of an exported symbol, or null.
void* FindSymbol(LibraryHandle library, const char* name);
// Drops one load of the library; null is ignored.
void FreeSharedLibrary(LibraryHandle library);
// Whether the library at path is mapped into this process now, without
// loading it: true after a FreeSharedLibrary that did not unload it.
bool IsSharedLibraryLoaded(const std::u16string& path);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_DYNLIB_H_

/*
 * Loads one real system library through the platform layer, looks up an existing and a missing
 * export and frees it again. A second test passes bad names and nulls to the same calls and
 * expects null or 0.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// A system library every machine of the target has, with one function we know it exports.
void* LoadSystemLibrary(const char** symbol) {
#ifdef _WIN32
    *symbol = "GetTickCount";
    return PlatLibraryLoad(u"kernel32.dll");
#else
    *symbol = "cos";
    // The folder of libm depends on the distribution, so the paths are tried in order and the
    // first that loads is used.
    for (const char16_t* path : {u"\\lib\\x86_64-linux-gnu\\libm.so.6", u"\\usr\\lib\\x86_64-linux-gnu\\libm.so.6",
                                 u"\\lib64\\libm.so.6", u"\\usr\\lib64\\libm.so.6"})
        if (void* module = PlatLibraryLoad(path)) return module;
    // Null here stops the calling test at its ASSERT, before any symbol lookup.
    return nullptr;
#endif
}

TEST(PlatformLibraryTest, LoadFindAndFree) {
    const char* symbol = nullptr;
    void* module = LoadSystemLibrary(&symbol);
    ASSERT_NE(nullptr, module);
    EXPECT_NE(nullptr, PlatLibrarySymbol(module, symbol));
    EXPECT_EQ(nullptr, PlatLibrarySymbol(module, "NoSuchFunctionAnywhere"));
    EXPECT_EQ(1, PlatLibraryDisableThreadCalls(module));
    // Freed last, because the calls above still need the module.
    EXPECT_EQ(1, PlatLibraryFree(module));
}

TEST(PlatformLibraryTest, FailuresGiveNullOrZero) {
    EXPECT_EQ(nullptr, PlatLibraryLoad(u"no-such-library.DLL"));
    EXPECT_EQ(nullptr, PlatLibraryLoad(u""));
    EXPECT_EQ(nullptr, PlatLibraryLoad(nullptr));
    EXPECT_EQ(nullptr, PlatLibrarySymbol(nullptr, "cos"));
    EXPECT_EQ(0, PlatLibraryFree(nullptr));
    EXPECT_EQ(0, PlatLibraryDisableThreadCalls(nullptr));
}

}  // namespace

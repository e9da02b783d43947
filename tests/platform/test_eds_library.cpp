#include "platform/eds_library.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace velmora;

// This test program links libebook itself, so every entry the loader found
// must be the very function the linker bound: that also proves the lookup
// reaches the libraries libebook brings along (the vCard calls live in
// libebook-contacts, the sources in libedataserver).
TEST(EdsLibrary, InstalledLibraryFillsEveryEntryWithTheRealFunction) {
    const EdsLibrary* library = edsLibrary();
    ASSERT_NE(library, nullptr);
#define CHECK_ENTRY(name) EXPECT_EQ(library->name, &::name) << #name;
    VELMORA_EDS_FUNCTIONS(CHECK_ENTRY)
#undef CHECK_ENTRY
    EXPECT_EQ(&eds(), library);

    // The casts through the table accept the library's own objects.
    EContact* contact = library->e_contact_new();
    EXPECT_EQ(library->contact(contact), contact);
    EXPECT_EQ(reinterpret_cast<void*>(EdsLibrary::card(contact)), reinterpret_cast<void*>(contact));
    g_object_unref(contact);
}

TEST(EdsLibrary, MissingOrWrongLibraryIsLoggedAndGivesNothing) {
    struct Case {
        const char* file;
        const char* logged;
    };
    const Case cases[] = {
        {"libvelmora-absent-1.2.so.0", "cannot be loaded"},
        // A library that is there but is not the address book's.
        {"libz.so.1", "has no e_book_client_get_type"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(loadEdsLibrary(c.file), nullptr) << c.file;
        EXPECT_TRUE(log.contains(c.logged)) << c.file;
    }
}

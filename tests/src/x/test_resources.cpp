// kurvo's own resource defaults: added under what the database already
// holds, so that -xrm and the user's resources still choose.
#include <gtest/gtest.h>

#include <X11/Xresource.h>

#include <string>

#include "x/xapp.h"

namespace {

// Checks that merge_default_resources supplies its defaults without displacing a value the
// database already gives. A case starts from at most one resource line, merges, and asks lookup
// for the value that a button in the menu bar would get.
std::string lookup(XrmDatabase db, const char *resource)
{
    const std::string name = std::string("kurvo.menu_bar.file_cascade.") + resource;
    std::string cls = std::string("Example.XmRowColumn.XmCascadeButton.") + resource;
    // The class of a resource is its name with a capital first letter, so the last part of cls
    // becomes, for example, MnemonicCharSet.
    cls[cls.size() - std::string(resource).size()] = char(toupper(resource[0]));
    char *type = nullptr;
    XrmValue value{};
    if (!XrmGetResource(db, name.c_str(), cls.c_str(), &type, &value) || value.addr == nullptr)
        return "";
    // The size of a string value counts its terminating null, which must not end up in the result.
    return std::string(value.addr, value.size > 0 ? value.size - 1 : 0);
}

TEST(DefaultResources, GivenResourcesKeepTheirValues)
{
    XrmInitialize();
    const struct {
        const char *given; // a line already in the database, or none
        const char *resource;
        const char *expected;
    } cases[] = {
        {nullptr, "dragInitiatorProtocolStyle", "DRAG_NONE"},
        {nullptr, "dragReceiverProtocolStyle", "DRAG_NONE"},
        {nullptr, "mnemonicCharSet", "ISO8859-1"},
        {"*dragInitiatorProtocolStyle: DRAG_DROP_ONLY", "dragInitiatorProtocolStyle", "DRAG_DROP_ONLY"},
        {"kurvo*dragReceiverProtocolStyle: DRAG_DYNAMIC", "dragReceiverProtocolStyle", "DRAG_DYNAMIC"},
        {"*mnemonicCharSet: UTF-8", "mnemonicCharSet", "UTF-8"},
        {"*background: red", "dragInitiatorProtocolStyle", "DRAG_NONE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given != nullptr ? c.given : "(empty database)");
        XrmDatabase db = nullptr;
        if (c.given != nullptr)
            XrmPutLineResource(&db, c.given);
        // Without a given line db is still null here, so the merge has to create the database
        // itself.
        merge_default_resources(&db);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(lookup(db, c.resource), c.expected);
        XrmDestroyDatabase(db);
    }
}

} // namespace

/*
 * Keeps the program-wide list of named properties and offers the small helpers for operation data
 * and fixed-length names that the rest of the framework builds on. Every name is stored by
 * copy_name and compared by same_name, so two names that differ only beyond character 19 are one
 * property.
 */
#include "framework/property.h"

#include <cstring>
#include <new>

#include "x/appmsg.h"

namespace {

// The program-wide property list and the id counter.
struct property_registry {
    property *head = nullptr;
    int32_t last_id = 0;
};

property_registry &registry()
{
    static property_registry r;
    return r;
}

} // namespace

// Clears through memset so that bytes unused by a narrower member are zero too; equal_opdata
// compares those as well.
void clear_opdata(opdata *data)
{
    memset(data, 0, sizeof *data);
}

void copy_opdata(opdata *dst, const opdata *src)
{
    if (src == nullptr)
        clear_opdata(dst);
    else
        memcpy(dst, src, sizeof *dst);
}

int equal_opdata(const opdata *a, const opdata *b)
{
    return memcmp(a, b, sizeof *a) == 0 ? 1 : 0;
}

// Clearing first and copying at most 19 characters leaves the last byte zero: a name of 25
// characters is cut to its first 19. A null name gives an empty one.
void copy_name(char (&dst)[NAME_SIZE], const char *name)
{
    memset(dst, 0, sizeof dst);
    if (name != nullptr)
        strncpy(dst, name, NAME_SIGNIFICANT);
}

int same_name(const char *a, const char *b)
{
    return strncmp(a, b, NAME_SIGNIFICANT) == 0 ? 1 : 0;
}

property *property_list()
{
    return registry().head;
}

property *find_property(const char *name)
{
    for (property *p = registry().head; p != nullptr; p = p->next)
        if (same_name(p->name, name))
            return p;
    return nullptr;
}

int32_t add_property(const char *name)
{
    if (property *p = find_property(name))
        return p->id;
    auto *p = new (std::nothrow) property{};
    if (p == nullptr) {
        app_message("add_property", "cannot allocate \"%s\"\n", name);
        return -1;
    }
    copy_name(p->name, name);
    // The counter only grows, so after ids 1 and 2 are given and 2 is deleted, the next new
    // property gets 3.
    p->id = ++registry().last_id;
    p->next = registry().head;
    registry().head = p;
    return p->id;
}

int32_t property_id(const char *name)
{
    property *p = find_property(name);
    return p != nullptr ? p->id : -1;
}

property *property_by_id(int32_t id)
{
    for (property *p = registry().head; p != nullptr; p = p->next)
        if (p->id == id)
            return p;
    return nullptr;
}

void del_property(const char *name)
{
    for (property **link = &registry().head; *link != nullptr; link = &(*link)->next) {
        if (same_name((*link)->name, name)) {
            property *p = *link;
            *link = p->next;
            delete p;
            return;
        }
    }
    app_message("del_property", "cannot find property \"%s\"\n", name);
}

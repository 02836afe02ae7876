// Properties (named operations with small integer ids) and the operation
// data cells that entity classes keep per instance.
#pragma once

#include <cstddef>
#include <cstdint>

// One 8-byte cell of operation data: a pointer, an integer or a real.
union opcell {
    void *p;
    int64_t l;
    int32_t i;
    double d;
    float f;
};
static_assert(sizeof(opcell) == 8);

inline constexpr int OPDATA_CELLS = 5;

// Instance data of an entity: five cells, always copied by value. What each
// cell means is the class's business.
struct opdata {
    opcell cell[OPDATA_CELLS];
};
static_assert(sizeof(opdata) == 40);

// A class's instance data type must fit into opdata.
template <typename T> constexpr bool fits_opdata = sizeof(T) <= sizeof(opdata);

// Clears every cell of data (all 40 bytes, so that byte comparisons of data
// written through narrower members stay meaningful).
void clear_opdata(opdata *data);
// Copies all 40 bytes; a null src clears dst.
void copy_opdata(opdata *dst, const opdata *src);
// 1 when the 40 bytes of a and b are equal, else 0.
int equal_opdata(const opdata *a, const opdata *b);

// Names are kept in 20 characters and compared on their first 19.
inline constexpr size_t NAME_SIZE = 20;
inline constexpr size_t NAME_SIGNIFICANT = NAME_SIZE - 1;

// Copies name into a NAME_SIZE field, cut to the significant length.
void copy_name(char (&dst)[NAME_SIZE], const char *name);
// 1 when two names agree on their significant characters.
int same_name(const char *a, const char *b);

struct property {
    char name[NAME_SIZE];
    int32_t id;
    property *next;
};

// Returns the id of the property of that name, registering it with the next
// id (counting from 1) when it is new; -1 when no record can be allocated.
int32_t add_property(const char *name);
property *find_property(const char *name);
// Id of the named property, -1 when there is none.
int32_t property_id(const char *name);
property *property_by_id(int32_t id);
// Unlinks and frees the named property ("cannot find" message otherwise).
void del_property(const char *name);

// Head of the program-wide list, newest first.
property *property_list();

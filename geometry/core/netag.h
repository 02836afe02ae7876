// Control-point tags: lists of tag arrays with one byte per control point.
//
// The first record of a record's list is the main, unnamed array that point
// edits and transformations consult; further records are named tag sets that
// can be switched on and merged into the main array.
#pragma once

#include <cstdint>

inline constexpr int32_t NETAG_NAMELEN = 10;
// Largest tag array (one byte per control point).
inline constexpr int32_t NETAG_MAXSIZE = 1 << 24;

// Tag byte bits.
inline constexpr uint8_t NETAG_TAGGED = 0x01;
inline constexpr uint8_t NETAG_EXCLUDED = 0x02;  // a tagged point that does not count
inline constexpr uint8_t NETAG_SAVED = 0x80;     // tagged state parked by savenetagbits
// Flag bit of a set: switched on (merged into the main array).
inline constexpr int32_t NETAG_ON = 0x1;

struct netag {
    char name[NETAG_NAMELEN];  // compared over 10 characters; not terminated when full
    uint8_t pad[2];            // kept as read so that a saved list gives the same bytes
    int32_t flags;
    uint8_t *data;  // size bytes, or null
    netag *next;
    int32_t size;  // 0 when there is no array
};

// New record: empty name, flags 0, a zeroed array of size bytes (none and size
// 0 for size below 2, or when the array cannot be allocated). Null with
// "cannot allocate" under newnetag when the record cannot be allocated.
netag *newnetag(int32_t size);
// Copy with its own array; with flags bit 0 the rest of the list too. Null for
// a null tag or when memory runs out (nothing partial is left).
netag *copynetag(const netag *tag, int32_t flags);
// New array with a copy of the size bytes (null without data or memory).
uint8_t *netagdupdata(const netag *tag);
// Splices list in after the record after; returns the list's last record
// (list itself, unchanged, when either is null).
netag *insertnetag(netag *after, netag *list);
// Frees the record and its array, with flags bit 0 the rest of the list too;
// returns the record after the last one freed.
netag *freenetag(netag *tag, int32_t flags);
// The list without the records whose name matches over 10 characters.
netag *deletenetag(netag *list, const char *name);
// byte := (byte | set) & ~clear for point i; returns the new byte, 0 when tag
// is null or i out of range.
int32_t setnetagpoint(netag *tag, int32_t i, int32_t set, int32_t clear);
// Number of bytes that are tagged and not excluded.
int32_t countnetag(const netag *tag);
// byte := (byte | set) & ~clear for every byte.
void setnetagall(netag *tag, int32_t set, int32_t clear);
// Switches every set of the list named name on or off.
void setnetagflag(netag *list, const char *name, int32_t on);
// OR of the on bit over the sets named name.
int32_t getnetagflag(const netag *list, const char *name);
// Clears main, then ORs in every record of list (list included) that is on.
void mergenetags(netag *main, const netag *list);
// save: bytes with any of bits lose them and get 0x80; restore: bytes with
// 0x80 get bits back and lose 0x80.
void savenetagbits(netag *tag, int32_t save, int32_t bits);

// Index ranges of a copy that opens or closes a gap of rows or columns in an
// array laid out u fastest: seven integers src_first, dst_first, src_step,
// dst_step, rows, first_len, row_len. The copy moves row_len - first_len
// leading elements unchanged, then rows blocks: the first of first_len
// elements from src_first to dst_first, each further one of row_len elements,
// the positions advancing by src_step and dst_step.
enum netag_range : int32_t {
    RANGE_SRC_FIRST,
    RANGE_DST_FIRST,
    RANGE_SRC_STEP,
    RANGE_DST_STEP,
    RANGE_ROWS,
    RANGE_FIRST_LEN,
    RANGE_ROW_LEN,
    RANGE_WORDS
};
// Performs that copy for elements of elemsize bytes from src (src_count
// elements) into dst (dst_count elements), which must not overlap. Returns 1,
// or 0 without writing anything when a block would leave either array.
int32_t arrayrangecopy(void *dst, int32_t dst_count, const void *src, int32_t src_count,
                       int32_t elemsize, const int32_t ranges[RANGE_WORDS]);

// For every record of the list: opens (insert) or closes (delete) the gap
// that the ranges describe; the new size is count (the point count before the
// change) plus dst_first - src_first. Returns 1, or 0 when an array cannot be
// allocated or the ranges do not fit a record (that record and the rest of the
// list stay as they were).
int32_t netaginsertrows(netag *list, int32_t count, const int32_t ranges[RANGE_WORDS]);
int32_t netagdeleterows(netag *list, int32_t count, const int32_t ranges[RANGE_WORDS]);
// "tag name \"%s\" flags %d\n" and the bytes as "%d " for each record.
void netagprint(const netag *list);

// The 400-byte file image of a NURBS record and the 28-byte image of a tag
// record, in the 32-bit little-endian layout of the model files.
//
// Pointer fields of the record are 32-bit words in the image: the caller
// gives their values (markers or file offsets) in nurbs_image_words, and the
// reader hands them back there; the record's own pointers are never read from
// or written into an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/netag.h"
#include "core/nurbs.h"

inline constexpr size_t NURBS_IMAGE_SIZE = 400;
inline constexpr size_t NETAG_IMAGE_SIZE = 28;

// Offsets of the record image.
inline constexpr size_t NURBS_IMG_TYPE = 0;
inline constexpr size_t NURBS_IMG_OPERATOR = 4;
inline constexpr size_t NURBS_IMG_REFCNT = 8;
inline constexpr size_t NURBS_IMG_KNOTV = 12;  // three 20-byte vectors
inline constexpr size_t NURBS_IMG_KNOTV_SIZE = 20;
inline constexpr size_t NURBS_IMG_MAXPOINTS = 72;
inline constexpr size_t NURBS_IMG_SPARE1 = 76;
inline constexpr size_t NURBS_IMG_POINTS = 88;
inline constexpr size_t NURBS_IMG_TMPPOINT = 92;
inline constexpr size_t NURBS_IMG_FLAGS = 96;
inline constexpr size_t NURBS_IMG_TAGS = 100;
inline constexpr size_t NURBS_IMG_LINKS = 104;  // eight words in field order
inline constexpr size_t NURBS_IMG_SCRATCH = 136;
inline constexpr size_t NURBS_IMG_PAD = 140;
inline constexpr size_t NURBS_IMG_POS = 144;
inline constexpr size_t NURBS_IMG_SPARE2 = 152;
inline constexpr size_t NURBS_IMG_DISPLAYMATRIX = 200;
inline constexpr size_t NURBS_IMG_AUXMAT = 296;
inline constexpr size_t NURBS_IMG_SPARE3 = 392;

// The pointer words of a record image.
struct nurbs_image_words {
    uint32_t knots[3];  // knot markers of knotv[0..2]: non-zero when knots follow
    uint32_t points;    // points marker
    uint32_t tmppoint;
    uint32_t tags;      // tags marker
    int32_t links[8];   // link words in field order: Operator_nu, Target, Link2,
                        // Trims, Next, Next2, Defcurves, In
    uint32_t scratch;
};

// Link index in field order of a link slot number (slot 0..7), or -1.
int32_t nurbs_image_link_index(int32_t slot);

// The addresses of a record's eight link fields, in the image's field order:
// Operator_nu, Target, Link2, Trims, Next, Next2, Defcurves, In.
void nurbs_link_fields(nurbs *nu, nurbs **out[8]);

// Markers of a record: 1 for every pointer that is set, 0 for null; links 1
// when set, -1 when null.
void nurbs_image_markers(const nurbs *nu, nurbs_image_words *words);
// Writes nu's image with the given pointer words into image[0..399]. With
// words null the markers of nurbs_image_markers are used.
void nurbs_image_write(const nurbs *nu, const nurbs_image_words *words,
                       uint8_t image[NURBS_IMAGE_SIZE]);
// Reads every non-pointer field of nu from image (swapped: a big-endian image)
// and its pointer words into words; nu's own pointers are left as they are.
// Returns 1, or 0 when the image holds sizes beyond the kernel's limits
// (nurbs_image_sizes_ok); nu and words are then left as they were.
int32_t nurbs_image_read(nurbs *nu, const uint8_t image[NURBS_IMAGE_SIZE],
                         nurbs_image_words *words, int32_t swapped);

// Whether the sizes of a record lie within the kernel's limits: every knot
// vector's order in 0 .. KNOT_MAXORDER, its n in 0 .. HPOINT_MAXCOUNT and
// order + n within KNOT_MAXCOUNT; the point count of the three n
// (nurbspointcount's rule, each factor checked before it is multiplied) and
// maxpoints within HPOINT_MAXCOUNT. This says nothing about whether the
// sizes fit the record's type or its arrays.
bool nurbs_image_sizes_ok(const nurbs *nu);

// Tag record image: name (10 bytes), pad (2), flags, data marker, next marker,
// size.
void netag_image_write(const netag *tag, uint32_t data_marker, uint32_t next_marker,
                       uint8_t image[NETAG_IMAGE_SIZE]);
// Reads name, pad and flags into tag and returns size and the two markers
// (tag's data, next and size are left as they are). Returns 1, or 0 when the
// size is negative or beyond the largest tag array (NETAG_MAXSIZE); nothing
// is then written.
int32_t netag_image_read(netag *tag, const uint8_t image[NETAG_IMAGE_SIZE], int32_t *size,
                         uint32_t *data_marker, uint32_t *next_marker, int32_t swapped);

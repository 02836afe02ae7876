// Model files: a tree of NURBS records saved as a pair of files with one
// base name, "<name>.enn" (12 bytes: format word, version, offset of the
// root's block in the .dyn file or -1 for an empty model) and "<name>.dyn"
// (one block per record: its 400-byte image, the knots and control points as
// doubles, its tag list; the blocks of linked records follow depth-first in
// field order). Links are stored as file offsets, so a record shared in
// memory (reference count 2 or more) is stored once and comes back shared.
// Files are written little-endian; a pair written big-endian (first .enn
// byte 0) is read with every value byte-reversed.
//
// Plain C library and the kernel only; no X.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct nurbs;

inline constexpr int32_t MODEL_FORMAT = 2;
inline constexpr int32_t MODEL_VERSION = 28;
// Version up to which big-endian pairs of format 2 carry display matrices of
// an older form; they are read as the identity.
inline constexpr int32_t MODEL_OLD_MATRIX_VERSION = 23;
// Deepest chain of links a model file may hold (reading and writing recurse
// along the links; so does the release of a tree).
inline constexpr int32_t MODEL_MAX_DEPTH = 10000;

// Numbers of the model-file error lines ("errormsg: %d").
inline constexpr int32_t MODEL_ERR_TABLE_FULL = 199;
inline constexpr int32_t MODEL_ERR_TABLE_ALLOC = 200;
inline constexpr int32_t MODEL_ERR_WRITE = 222;
inline constexpr int32_t MODEL_ERR_READ = 230;

// Writes "<model dir>/<name>.enn" and ".dyn" of the current project.
// Returns 1, or 0 on failure; a failed save leaves an existing pair as it was.
int32_t write_model_file(const char *name, nurbs *root, int32_t ask);
// The same into the given directory.
int32_t write_model_file_in(const char *directory, const char *name, nurbs *root, int32_t ask);

// The calls that put a written pair in place (link(2) and rename(2) unless
// replaced): the unit tests replace them to make one step fail.
struct pair_placing_calls {
    int (*link)(const char *from, const char *to);
    int (*rename)(const char *from, const char *to);
};
pair_placing_calls &pair_placing();

// Reads "<directory>/<name>.enn" and ".dyn"; the caller receives the root
// with one reference. Null for an empty model and on failure (then with a
// message, nothing of the pair kept); failed, when given, tells them apart.
nurbs *read_model_file(const char *directory, const char *name, int32_t *failed = nullptr);
// read_model_file in the current project's model directory.
nurbs *read_project_model_file(const char *name, int32_t *failed = nullptr);

// The hash key of a 32-bit value for the address table: (low 16 bits XOR
// high 16 bits) AND 0x1FFFF.
uint32_t model_hash_key(uint32_t value);

// Positions a model file: fseek(file, offset, whence). On failure the
// system's error text, then "errormsg: 222" (model_seek, for a file being
// written) or "errormsg: 230" (model_seek_read, being read). Returns fseek's
// result, 0 or -1.
int32_t model_seek(FILE *file, long offset, int whence);
int32_t model_seek_read(FILE *file, long offset, int whence);
// Writes text with every double quote doubled ("a"b" -> ""a""b""), nothing
// around it. Returns 1; 0 after the system's error text and "errormsg: 222"
// when the file takes less than asked.
int32_t model_write_quoted(FILE *file, const char *text);
// The 32 bits of value in reverse order (bit 0 becomes bit 31).
uint32_t reverse_bits(uint32_t value);
// Reverse the bytes of each of count doubles in place (a value written on
// a machine of the other byte order).
void swap_doubles(double *values, size_t count);
// The same for the three doubles of a point.
void swap_three_doubles(double values[3]);
// 1 on a host that stores values little-endian (values of a big-endian file
// must be swapped there), 0 on a big-endian host.
int32_t host_byte_order_flag();

// Big-endian values of another file format (the outline font files): count
// 16-bit (swap_halfwords) or 32-bit (swap_words) values from bytes, each
// read high byte first, into host values. Reading byte by byte gives the
// same result on a host of either byte order.
void swap_halfwords(const uint8_t *bytes, uint16_t *out, size_t count);
void swap_words(const uint8_t *bytes, uint32_t *out, size_t count);

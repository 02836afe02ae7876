#include "model/modelfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byteorder.h"
#include "base/escapebytes.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbsimage.h"
#include "linalg/dmatrix.h"
#include "model/projectenv.h"
#include "x/appmsg.h"
#include "x/errormsg.h"

namespace {

constexpr size_t ENN_SIZE = 12;

// ---- Address table -------------------------------------------------------------------
// 131072 slots; a record's slot is found from the hash key of its address
// (saving) or of its block offset (loading) by the probe sequence below.

constexpr uint32_t TABLE_SLOTS = 131072;

struct table_slot {
    int32_t offset;  // block offset; -1 while the slot is empty (loading)
    int32_t busy;    // loading: the record's links are being read
    nurbs *record;   // null while the slot is empty (saving)
};

// One save or one load at a time uses the table. Its slots are allocated
// once and handed over cleared; at the end of the operation the slots it
// filled are cleared again (cheaper than allocating 2 MiB per operation).
struct model_address_table {
    table_slot *slots = nullptr;
    std::vector<uint32_t> filled;
    model_address_table() = default;
    model_address_table(const model_address_table &) = delete;
    model_address_table &operator=(const model_address_table &) = delete;
    ~model_address_table()
    {
        for (uint32_t i : filled)
            slots[i] = table_slot{-1, 0, nullptr};
    }
    bool allocate()
    {
        static table_slot *storage = nullptr;
        if (storage == nullptr) {
            storage = static_cast<table_slot *>(calloc(TABLE_SLOTS, sizeof(table_slot)));
            if (storage == nullptr)
                return false;
            for (uint32_t i = 0; i < TABLE_SLOTS; i++)
                storage[i].offset = -1;
        }
        slots = storage;
        return true;
    }
    void fill(int32_t slot, int32_t offset, nurbs *record)
    {
        slots[slot] = table_slot{offset, 0, record};
        filled.push_back(static_cast<uint32_t>(slot));
    }
};

// The slot that holds what matches, or the first empty slot of the probe;
// -1 when the probe comes back to the home slot (the table is full).
template <class Match, class Empty>
int32_t model_hash_probe(const model_address_table &t, uint32_t key, Match match, Empty empty)
{
    const uint32_t home = key;
    uint32_t slot = home;
    uint32_t c = 1;
    for (;;) {
        const table_slot &s = t.slots[slot];
        if (empty(s) || match(s))
            return static_cast<int32_t>(slot);
        c = (5 * c) & 0x7FFFF;
        slot = (home + (c >> 2)) & 0x1FFFF;
        if (slot == home)
            return -1;
    }
}

// Saving: the slot of a record's address.
int32_t model_hash_address(const model_address_table &t, const nurbs *nu)
{
    // A 64-bit address is folded into the 32-bit value the key is made of.
    const uint64_t a = reinterpret_cast<uintptr_t>(nu);
    const uint32_t folded = static_cast<uint32_t>(a) ^ static_cast<uint32_t>(a >> 32);
    return model_hash_probe(
        t, model_hash_key(folded), [nu](const table_slot &s) { return s.record == nu; },
        [](const table_slot &s) { return s.record == nullptr; });
}

// Loading: the slot of a block offset.
int32_t model_hash_offset(const model_address_table &t, int32_t offset)
{
    return model_hash_probe(
        t, model_hash_key(static_cast<uint32_t>(offset)),
        [offset](const table_slot &s) { return s.offset == offset; },
        [](const table_slot &s) { return s.offset < 0; });
}

// ---- Saving ------------------------------------------------------------------------

struct model_writer {
    std::vector<uint8_t> dyn;
    model_address_table table;
    bool error = false;  // the model error flag: nothing more is written
};

// Appends n bytes to the .dyn image and returns where they start.
uint8_t *model_write(model_writer &w, size_t n)
{
    const size_t at = w.dyn.size();
    w.dyn.resize(at + n);
    return w.dyn.data() + at;
}

void write_floats_as_doubles(model_writer &w, const float *values, size_t count)
{
    bytewriter out(model_write(w, 8 * count), 8 * count);
    for (size_t i = 0; i < count; i++)
        out.f64(values[i]);
}

void write_points_as_doubles(model_writer &w, const hpoint *points, size_t count)
{
    bytewriter out(model_write(w, 32 * count), 32 * count);
    for (size_t i = 0; i < count; i++) {
        out.f64(points[i].wx);
        out.f64(points[i].wy);
        out.f64(points[i].wz);
        out.f64(points[i].w);
    }
}

void write_netag_list(model_writer &w, const netag *list)
{
    for (const netag *t = list; t != nullptr; t = t->next) {
        const int32_t size = (t->data != nullptr && t->size > 0) ? t->size : 0;
        netag image = *t;
        image.size = size;
        netag_image_write(&image, size > 0 ? 1 : 0, t->next != nullptr ? 1 : 0,
                          model_write(w, NETAG_IMAGE_SIZE));
        if (size > 0)
            memcpy(model_write(w, static_cast<size_t>(size)), t->data, static_cast<size_t>(size));
    }
}

int32_t knots_stored(const knotvector &kv)
{
    return (kv.knots != nullptr && kv.order + kv.n > 0) ? kv.order + kv.n : 0;
}

// A block whose linked records are being written: the links are written
// one after the other from an explicit stack (not by recursion), so a long
// chain of records cannot exhaust the stack.
struct write_frame {
    nurbs *nu;
    int32_t pos;  // the block's offset
    nurbs_image_words words;
    int next_link;  // field-order index of the next link to write
};

// Starts nu's block: for null -1, for a shared record already written its
// offset; otherwise writes the image's place, the arrays and the tag list,
// pushes its frame and returns true (the offset comes when it is finished).
bool start_nurbs_block(model_writer &w, std::vector<write_frame> &stack, nurbs *nu,
                       int32_t *offset)
{
    *offset = -1;
    if (nu == nullptr || w.error)
        return false;
    int32_t slot = -1;
    if (nu->refcnt >= 2) {
        slot = model_hash_address(w.table, nu);
        if (slot < 0) {
            print_errormsg(MODEL_ERR_TABLE_FULL);
            w.error = true;
            return false;
        }
        if (w.table.slots[slot].record == nu) {
            *offset = w.table.slots[slot].offset;
            return false;
        }
    }
    if (stack.size() >= static_cast<size_t>(MODEL_MAX_DEPTH)) {
        app_message("write_nurbs_block", "links nested deeper than %d\n", MODEL_MAX_DEPTH);
        w.error = true;
        return false;
    }
    if (w.dyn.size() > static_cast<size_t>(INT32_MAX)) {
        app_message("write_nurbs_block", "model larger than 2 GiB\n");
        print_errormsg(MODEL_ERR_WRITE);
        w.error = true;
        return false;
    }
    const int32_t pos = static_cast<int32_t>(w.dyn.size());
    if (slot >= 0)
        w.table.fill(slot, pos, nu);

    write_frame f{nu, pos, {}, 0};
    nurbs_image_markers(nu, &f.words);
    const int32_t count = nurbspointcount(nu);
    for (int d = 0; d < 3; d++)
        f.words.knots[d] = knots_stored(nu->knotv[d]) > 0 ? 1 : 0;
    f.words.points = (nu->points != nullptr && count > 0) ? 1 : 0;
    model_write(w, NURBS_IMAGE_SIZE);
    for (int d = 0; d < 3; d++)
        if (f.words.knots[d])
            write_floats_as_doubles(w, nu->knotv[d].knots,
                                    static_cast<size_t>(knots_stored(nu->knotv[d])));
    if (f.words.points)
        write_points_as_doubles(w, nu->points, static_cast<size_t>(count));
    write_netag_list(w, nu->tags);
    stack.push_back(f);
    return true;
}

// The image goes in last, with the links as offsets and the run-time words
// cleared.
void finish_nurbs_block(model_writer &w, write_frame &f)
{
    nurbs image = *f.nu;
    image.spare3[0] = image.spare3[1] = 0;
    f.words.tmppoint = 0;
    f.words.scratch = 0;
    nurbs_image_write(&image, &f.words, w.dyn.data() + f.pos);
}

// Writes the block of root and the blocks it links to, depth-first in field
// order, and returns root's offset (-1 for none or on failure).
int32_t write_nurbs_block(model_writer &w, nurbs *root)
{
    std::vector<write_frame> stack;
    int32_t root_offset = -1;
    start_nurbs_block(w, stack, root, &root_offset);
    while (!stack.empty() && !w.error) {
        const size_t top = stack.size() - 1;
        if (stack[top].next_link < 8) {
            const int i = stack[top].next_link++;
            nurbs **links[8];
            nurbs_link_fields(stack[top].nu, links);
            int32_t offset;
            if (!start_nurbs_block(w, stack, *links[i], &offset))
                stack[top].words.links[i] = offset;
            continue;
        }
        finish_nurbs_block(w, stack[top]);
        const int32_t pos = stack[top].pos;
        stack.pop_back();
        if (stack.empty())
            root_offset = pos;
        else
            stack.back().words.links[stack.back().next_link - 1] = pos;
    }
    return w.error ? -1 : root_offset;
}

std::string model_path(const char *directory, const char *name, const char *suffix)
{
    return std::string(directory) + "/" + name + suffix;
}

// A new temporary file beside path, with the mode a plain creation would
// give it. Empty on failure.
std::string create_temporary(const std::string &path, FILE **out)
{
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return {};
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    *out = fdopen(fd, "w");
    if (*out == nullptr) {
        close(fd);
        unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

// Writes the bytes and closes the file: 0, or the error number of the first
// step that failed (its text printed as the system gives it).
int write_and_close(FILE *f, const std::vector<uint8_t> &bytes)
{
    int error = 0;
    errno = 0;
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        error = errno != 0 ? errno : EIO;
    errno = 0;
    if (fflush(f) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    errno = 0;
    if (fclose(f) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (error != 0) {
        errno = error;
        perror("");
    }
    return error;
}

// ---- Loading -----------------------------------------------------------------------

struct model_reader {
    std::vector<uint8_t> dyn;
    bool swap = false;        // the pair was written big-endian
    bool old_matrix = false;  // display matrices of the old form
    model_address_table table;
    bool error = false;
    std::string why;  // the first fault found, for the refusal
    std::vector<std::pair<size_t, size_t>> blocks;  // byte ranges of the blocks read
};

// The compatibility flags of a pair's format word and version, decided anew
// for every load.
void set_model_compat_flags(model_reader &r, int32_t format, int32_t version)
{
    r.old_matrix = format == 0 || format == 1 ||
                   (format == MODEL_FORMAT && version <= MODEL_OLD_MATRIX_VERSION);
}

// The read fails; the first fault found is the reason it gives.
void reader_fault(model_reader &r, const std::string &why)
{
    if (r.why.empty())
        r.why = why;
    r.error = true;
}

void bad_block(model_reader &r, int32_t offset, const char *why)
{
    app_message("read_nurbs_block", "bad record at offset %d: %s\n", offset, why);
    reader_fault(r, "bad record at offset " + std::to_string(offset) + ": " + why);
}

// n bytes of the .dyn file at *pos, or null with "errormsg: 230" when the
// file ends before them.
const uint8_t *model_read(model_reader &r, size_t *pos, size_t n)
{
    if (*pos > r.dyn.size() || n > r.dyn.size() - *pos) {
        print_errormsg(MODEL_ERR_READ);
        reader_fault(r, "the file ends inside a record");
        return nullptr;
    }
    const uint8_t *p = r.dyn.data() + *pos;
    *pos += n;
    return p;
}

// n bytes of the .dyn file at *pos as fields, each byte-reversed when the
// pair was written big-endian. When the file ends before them
// ("errormsg: 230") the reader holds nothing, so its first field turns
// ok() false.
bytereader model_read_swapped(model_reader &r, size_t *pos, size_t n)
{
    const uint8_t *p = model_read(r, pos, n);
    return bytereader(p, p != nullptr ? n : 0, r.swap);
}

// A stored double as a float: false for a value that is not finite or lies
// beyond the float range (converting it would be undefined).
bool stored_float(double d, float *out)
{
    if (!(std::fabs(d) <= static_cast<double>(FLT_MAX)))
        return false;
    *out = static_cast<float>(d);
    return true;
}

// count doubles into floats; false when the file ends first or a value is
// not a finite float.
bool read_doubles_as_floats(model_reader &r, size_t *pos, float *out, size_t count)
{
    bytereader in = model_read_swapped(r, pos, 8 * count);
    for (size_t i = 0; i < count; i++) {
        const double d = in.f64();
        if (!in.ok() || !stored_float(d, &out[i]))
            return false;
    }
    return true;
}

bool knots_rise(const knotvector *kv)
{
    for (int32_t i = 1; i < kv->order + kv->n; i++)
        if (kv->knots[i] < kv->knots[i - 1])
            return false;
    return true;
}

// The knots of one vector (its header is in the record already).
bool read_knotvector(model_reader &r, int32_t offset, size_t *pos, knotvector *kv,
                     uint32_t marker)
{
    kv->knots = nullptr;
    if (kv->order < 0 || kv->order > KNOT_MAXORDER || kv->n < 0 ||
        kv->n > KNOT_MAXCOUNT - KNOT_MAXORDER) {
        bad_block(r, offset, "knot vector beyond the kernel's limits");
        return false;
    }
    const int32_t count = kv->order + kv->n;
    if (marker == 0 || count == 0)
        return true;
    if (kv->order < 2 || kv->n < kv->order) {
        bad_block(r, offset, "knot vector with fewer control points than its order");
        return false;
    }
    if (static_cast<size_t>(count) * 8 > r.dyn.size() - *pos) {
        print_errormsg(MODEL_ERR_READ);
        reader_fault(r, "the file ends inside a record");
        return false;
    }
    kv->knots = knotalloc(count);
    if (kv->knots == nullptr) {
        bad_block(r, offset, "cannot allocate the knots");
        return false;
    }
    if (!read_doubles_as_floats(r, pos, kv->knots, static_cast<size_t>(count))) {
        if (!r.error)
            bad_block(r, offset, "knot not a finite number");
        return false;
    }
    if (!knots_rise(kv)) {
        bad_block(r, offset, "knots decrease");
        return false;
    }
    // The repair of a closed vector rewrites its end knots by the period; on
    // knots that do not follow it the result can decrease.
    knotrepair(kv);
    if (!knots_rise(kv)) {
        bad_block(r, offset, "knots decrease once repaired");
        return false;
    }
    return true;
}

bool read_points(model_reader &r, int32_t offset, size_t *pos, nurbs *nu, int64_t count)
{
    if (count < 1 || count > HPOINT_MAXCOUNT) {
        bad_block(r, offset, "point count beyond the kernel's limits");
        return false;
    }
    if (static_cast<size_t>(count) * 32 > r.dyn.size() - *pos) {
        print_errormsg(MODEL_ERR_READ);
        reader_fault(r, "the file ends inside a record");
        return false;
    }
    nu->points = hpointalloc(static_cast<int32_t>(count));
    if (nu->points == nullptr) {
        bad_block(r, offset, "cannot allocate the points");
        return false;
    }
    bytereader in = model_read_swapped(r, pos, 32 * static_cast<size_t>(count));
    for (int64_t i = 0; i < count; i++) {
        hpoint &h = nu->points[i];
        const double x = in.f64(), y = in.f64(), z = in.f64(), w = in.f64();
        if (!stored_float(x, &h.wx) || !stored_float(y, &h.wy) || !stored_float(z, &h.wz) ||
            !stored_float(w, &h.w)) {
            bad_block(r, offset, "control point not a finite number");
            return false;
        }
    }
    return true;
}

// The tag list; every tag array must have one byte per control point (or
// none).
bool read_netag_list(model_reader &r, int32_t offset, size_t *pos, nurbs *nu, int64_t points)
{
    netag **tail = &nu->tags;
    for (;;) {
        const uint8_t *image = model_read(r, pos, NETAG_IMAGE_SIZE);
        if (image == nullptr)
            return false;
        netag header{};
        int32_t size = 0;
        uint32_t data_marker = 0, next_marker = 0;
        if (!netag_image_read(&header, image, &size, &data_marker, &next_marker, r.swap)) {
            bad_block(r, offset, "tag array larger than the kernel allows");
            return false;
        }
        // A size of 1 is a one-point record's array, which the kernel keeps
        // as none: its byte is read past.
        if (size < 0 || (size > 1 && size != points)) {
            bad_block(r, offset, "tag array does not match the control points");
            return false;
        }
        const uint8_t *data = model_read(r, pos, static_cast<size_t>(size));
        if (data == nullptr)
            return false;
        netag *tag = newnetag(size);
        if (tag == nullptr) {
            bad_block(r, offset, "cannot allocate a tag record");
            return false;
        }
        *tail = tag;
        tail = &tag->next;
        memcpy(tag->name, header.name, NETAG_NAMELEN);
        memcpy(tag->pad, header.pad, sizeof tag->pad);
        tag->flags = header.flags;
        if (size > 1) {
            if (tag->data == nullptr) {
                bad_block(r, offset, "cannot allocate a tag array");
                return false;
            }
            memcpy(tag->data, data, static_cast<size_t>(size));
        }
        if (next_marker == 0)
            return true;
    }
}

// a * b for counts of 0 to 2^36 (a) and below 2^24 (b), held at 2^36, a
// bound above every limit of the kernel.
int64_t capped_product(int64_t a, int64_t b)
{
    constexpr int64_t cap = int64_t(1) << 36;
    const int64_t p = a * b;
    return p > cap ? cap : p;
}

bool finite_values(const double *v, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Everything of a block but its links: the image, the knots, the points, the
// tags. False (with the message given) when the block is not sound.
bool read_block_body(model_reader &r, int32_t offset, nurbs *nu, nurbs_image_words *words)
{
    size_t pos = static_cast<size_t>(offset);
    const uint8_t *image = model_read(r, &pos, NURBS_IMAGE_SIZE);
    if (image == nullptr)
        return false;
    if (!nurbs_image_read(nu, image, words, r.swap)) {
        bad_block(r, offset, "sizes beyond the kernel's limits");
        return false;
    }
    nu->refcnt = 1;
    nu->spare3[0] = nu->spare3[1] = 0;
    if (r.swap && r.old_matrix)
        dmatrix34copy(nu->displaymatrix, dmatrix34identity);
    for (knotvector &kv : nu->knotv)
        kv.knots = nullptr;

    if (nu->type < Curve || nu->type >= MaxDim) {
        bad_block(r, offset, "unknown type");
        return false;
    }
    if (nu->oper < Nonoperator || nu->oper >= MaxOper) {
        bad_block(r, offset, "unknown operator");
        return false;
    }
    if (!std::isfinite(nu->pos) || !finite_values(nu->displaymatrix, 12) ||
        !finite_values(nu->auxmat, 12)) {
        bad_block(r, offset, "matrix or position not a finite number");
        return false;
    }
    for (int d = 0; d < 3; d++)
        if (!read_knotvector(r, offset, &pos, &nu->knotv[d], words->knots[d]))
            return false;

    // The directions the type uses: all of them knotted with points, or none
    // of them and no points.
    const int first = nu->type == HyperPatch ? 0 : (nu->type == Patch ? 1 : 2);
    int64_t needed = 1;
    int knotted = 0;
    for (int d = first; d < 3; d++) {
        knotted += nu->knotv[d].knots != nullptr;
        needed = capped_product(needed, nu->knotv[d].n);
    }
    // The point count as the kernel defines it (u fastest, w and v only when
    // their n is not 0); the counts are at most KNOT_MAXCOUNT each.
    const int64_t nw = nu->knotv[0].n, nv = nu->knotv[1].n, nuu = nu->knotv[2].n;
    const int64_t count = nw != 0   ? capped_product(capped_product(nw, nv), nuu)
                          : nv != 0 ? capped_product(nv, nuu)
                                    : nuu;
    if (words->points != 0) {
        if (knotted != 3 - first || count < needed) {
            bad_block(r, offset, "control points without the knots of the record's type");
            return false;
        }
        if (!read_points(r, offset, &pos, nu, count))
            return false;
        // maxpoints is the capacity last asked for and is kept as stored;
        // below the points read it would hide points from those who bound
        // their reads by it.
        if (nu->maxpoints < count)
            nu->maxpoints = static_cast<int32_t>(count);
    } else if (knotted != 0) {
        bad_block(r, offset, "knots without control points");
        return false;
    }
    if (words->tags != 0 && !read_netag_list(r, offset, &pos, nu, count))
        return false;
    r.blocks.emplace_back(static_cast<size_t>(offset), pos);
    return true;
}

// A record whose linked records are being read, from an explicit stack as
// the writer does.
struct read_frame {
    nurbs *nu;
    int32_t slot;  // its address-table slot
    nurbs_image_words words;
    int next_link;
};

// Starts the record of the block at offset: for -1 null, for a block read
// before that record with one more reference; otherwise a new record with
// its image, arrays and tags read, pushed with its frame (true). Null and
// r.error on failure.
bool start_read_block(model_reader &r, std::vector<read_frame> &stack, int32_t offset,
                      nurbs **out)
{
    *out = nullptr;
    if (offset == -1 || r.error)
        return false;
    if (offset < 0) {
        bad_block(r, offset, "offset outside the file");
        return false;
    }
    if (static_cast<size_t>(offset) >= r.dyn.size()) {
        // A block past the end: the file was cut short, a read error.
        print_errormsg(MODEL_ERR_READ);
        bad_block(r, offset, "offset outside the file");
        return false;
    }
    const int32_t slot = model_hash_offset(r.table, offset);
    if (slot < 0) {
        print_errormsg(MODEL_ERR_TABLE_FULL);
        r.error = true;
        return false;
    }
    table_slot &s = r.table.slots[slot];
    if (s.offset == offset) {
        if (s.busy) {
            bad_block(r, offset, "link back to a record that links to it (a cycle)");
            return false;
        }
        nurbsref(s.record);
        *out = s.record;
        return false;
    }
    if (stack.size() >= static_cast<size_t>(MODEL_MAX_DEPTH)) {
        bad_block(r, offset, "links nested too deep");
        return false;
    }
    nurbs *nu = nurbsalloc(Curve, Nonoperator);
    if (nu == nullptr) {
        bad_block(r, offset, "cannot allocate a record");
        return false;
    }
    r.table.fill(slot, offset, nu);
    r.table.slots[slot].busy = 1;
    read_frame f{nu, slot, {}, 0};
    if (!read_block_body(r, offset, nu, &f.words)) {
        r.error = true;
        nurbsdel(nu);
        return false;
    }
    stack.push_back(f);
    *out = nu;
    return true;
}

// The record of the block at offset and the records it links to; null for
// -1 and on failure (r.error set, nothing of it kept).
nurbs *read_nurbs_block(model_reader &r, int32_t offset)
{
    std::vector<read_frame> stack;
    nurbs *root = nullptr;
    start_read_block(r, stack, offset, &root);
    if (stack.empty())
        return r.error ? nullptr : root;
    while (!stack.empty() && !r.error) {
        const size_t top = stack.size() - 1;
        if (stack[top].next_link < 8) {
            const int i = stack[top].next_link++;
            nurbs *child;
            const int32_t word = stack[top].words.links[i];
            if (!start_read_block(r, stack, word, &child)) {
                nurbs **links[8];
                nurbs_link_fields(stack[top].nu, links);
                *links[i] = child;
            }
            continue;
        }
        // Finished: the record goes into its parent's link.
        read_frame f = stack.back();
        stack.pop_back();
        r.table.slots[f.slot].busy = 0;
        if (!stack.empty()) {
            nurbs **links[8];
            nurbs_link_fields(stack.back().nu, links);
            *links[stack.back().next_link - 1] = f.nu;
        }
    }
    if (r.error) {
        // The records still on the stack are in no parent yet; each takes
        // what it holds with it (root is the stack's first).
        for (read_frame &f : stack)
            nurbsdel(f.nu);
        return nullptr;
    }
    return root;
}

// The whole file, or false with the error line of a file that cannot be
// opened or read.
bool read_whole_file(const std::string &path, std::vector<uint8_t> *out)
{
    FILE *f = open_read_reported(path.c_str());
    if (f == nullptr)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = !ferror(f);
    if (!ok) {
        perror("");
        print_errormsg(MODEL_ERR_READ);
    }
    fclose(f);
    return ok;
}

// No two blocks share a byte: a link into the middle of a block is refused.
bool blocks_apart(model_reader &r)
{
    std::sort(r.blocks.begin(), r.blocks.end());
    for (size_t i = 1; i < r.blocks.size(); i++)
        if (r.blocks[i].first < r.blocks[i - 1].second) {
            bad_block(r, static_cast<int32_t>(r.blocks[i].first),
                      "block overlaps another block");
            return false;
        }
    return true;
}

}  // namespace

namespace {

int32_t seek_reported(FILE *file, long offset, int whence, int32_t number)
{
    if (file != nullptr && fseek(file, offset, whence) == 0)
        return 0;
    if (file == nullptr)
        errno = EBADF;
    perror("");
    print_errormsg(number);
    return -1;
}

}  // namespace

int32_t model_seek(FILE *file, long offset, int whence)
{
    return seek_reported(file, offset, whence, MODEL_ERR_WRITE);
}

int32_t model_seek_read(FILE *file, long offset, int whence)
{
    return seek_reported(file, offset, whence, MODEL_ERR_READ);
}

int32_t model_write_quoted(FILE *file, const char *text)
{
    bool ok = file != nullptr;
    if (!ok)
        errno = EBADF;
    for (const char *p = text != nullptr ? text : ""; ok && *p != '\0';) {
        // Up to and including the next quote, then the quote once more.
        const size_t run = strcspn(p, "\"");
        const size_t n = run + (p[run] == '"' ? 1 : 0);
        ok = fwrite(p, 1, n, file) == n && (p[run] != '"' || fputc('"', file) != EOF);
        p += n;
    }
    if (!ok) {
        perror("");
        print_errormsg(MODEL_ERR_WRITE);
        return 0;
    }
    return 1;
}

uint32_t reverse_bits(uint32_t value)
{
    uint32_t out = 0;
    for (int i = 0; i < 32; i++, value >>= 1)
        out = (out << 1) | (value & 1);
    return out;
}

void swap_doubles(double *values, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint8_t b[sizeof(double)];
        memcpy(b, &values[i], sizeof b);
        std::reverse(b, b + sizeof b);
        memcpy(&values[i], b, sizeof b);
    }
}

void swap_three_doubles(double values[3])
{
    swap_doubles(values, 3);
}

int32_t host_byte_order_flag()
{
    const uint32_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 1 ? 1 : 0;
}

void swap_halfwords(const uint8_t *bytes, uint16_t *out, size_t count)
{
    for (size_t i = 0; i < count; i++, bytes += 2)
        out[i] = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

void swap_words(const uint8_t *bytes, uint32_t *out, size_t count)
{
    for (size_t i = 0; i < count; i++, bytes += 4)
        out[i] = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

uint32_t model_hash_key(uint32_t value)
{
    return ((value & 0xFFFF) ^ (value >> 16)) & 0x1FFFF;
}

namespace {

// A name as a message shows it: a very long one is cut, so that what follows
// it (the reason) still fits the info line.
std::string shown_name(const char *name)
{
    std::string shown = escape_bytes(name);
    if (shown.size() > 40)
        shown = shown.substr(0, 32) + "...";
    return shown;
}

// Says where the user looks that the pair was not saved, why, and what
// became of the files of that name: unless told otherwise (fate), the
// failed save left them as they were.
void report_not_saved(const std::string &enn, const char *name, const char *reason,
                      const std::string &fate = {})
{
    const bool earlier = access(enn.c_str(), F_OK) == 0;
    const char *tail = !fate.empty() ? fate.c_str()
                       : earlier     ? "the earlier files are kept"
                                     : "nothing was written";
    refusal_message("write_model_file", "\"%s\" not saved: %s; %s\n", shown_name(name).c_str(),
                    reason, tail);
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return escape_bytes(slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

pair_placing_calls &pair_placing()
{
    static pair_placing_calls calls{::link, ::rename};
    return calls;
}

int32_t write_model_file_in(const char *directory, const char *name, nurbs *root, int32_t ask)
{
    if (directory == nullptr || directory[0] == '\0' || name == nullptr || name[0] == '\0') {
        app_message("write_model_file", "no model directory or name\n");
        return 0;
    }
    model_writer w;
    if (!w.table.allocate()) {
        print_errormsg(MODEL_ERR_TABLE_ALLOC);
        return 0;
    }
    const std::string enn = model_path(directory, name, ".enn");
    const std::string dyn = model_path(directory, name, ".dyn");
    if (ask) {
        if (FILE *f = open_read(enn.c_str())) {
            fclose(f);
            printf("file %s exists !  overwrite ? ", enn.c_str());
            fflush(stdout);
            if (!confirm_yes())
                return 0;
        }
    }

    const int32_t root_offset = write_nurbs_block(w, root);
    if (w.error) {
        report_not_saved(enn, name, "the model cannot be stored");
        return 0;
    }
    std::vector<uint8_t> header(ENN_SIZE);
    bytewriter h(header.data(), header.size());
    h.i32(MODEL_FORMAT);
    h.i32(MODEL_VERSION);
    h.i32(root_offset);

    // Both files are written beside the pair under temporary names and
    // renamed into place only when complete, so a failed save leaves the
    // previous pair as it was.
    FILE *fe = nullptr, *fd = nullptr;
    const std::string tmp_enn = create_temporary(enn, &fe);
    if (tmp_enn.empty()) {
        const int error = errno;
        print_errormsgarg(164, enn.c_str());
        report_not_saved(enn, name, strerror(error));
        return 0;
    }
    const std::string tmp_dyn = create_temporary(dyn, &fd);
    if (tmp_dyn.empty()) {
        fclose(fe);
        const int error = errno;
        unlink(tmp_enn.c_str());
        print_errormsgarg(164, dyn.c_str());
        report_not_saved(enn, name, strerror(error));
        return 0;
    }
    int error = write_and_close(fd, w.dyn);
    const int enn_error = write_and_close(fe, header);
    if (error == 0)
        error = enn_error;
    bool ok = error == 0;
    // Two renames put the pair in place. A link to the earlier .dyn lets the
    // first be undone when the second fails, so that the files of the name
    // never hold the .dyn of one save and the .enn of another.
    const pair_placing_calls &calls = pair_placing();
    const std::string earlier_dyn = tmp_dyn + ".old";
    const bool had_dyn = access(dyn.c_str(), F_OK) == 0;
    const bool kept_dyn = ok && had_dyn && calls.link(dyn.c_str(), earlier_dyn.c_str()) == 0;
    if (ok && calls.rename(tmp_dyn.c_str(), dyn.c_str()) != 0) {
        error = errno;
        perror("");
        ok = false;
    }
    const bool dyn_replaced = ok;
    if (ok && calls.rename(tmp_enn.c_str(), enn.c_str()) != 0) {
        error = errno;
        perror("");
        ok = false;
    }
    // What became of the files when the .dyn was replaced and the .enn was
    // not: empty when the .dyn is back as it was.
    std::string fate;
    bool earlier_kept_aside = false;
    if (!ok && dyn_replaced) {
        const std::string shown_dyn = base_name(dyn);
        if (kept_dyn) {
            if (calls.rename(earlier_dyn.c_str(), dyn.c_str()) != 0) {
                earlier_kept_aside = true;
                fate = shown_dyn + " holds this save, the earlier one is kept as " +
                       base_name(earlier_dyn);
            }
        } else if (had_dyn) {
            fate = shown_dyn + " holds this save, the earlier one is gone (it could not be kept "
                               "aside)";
        } else if (unlink(dyn.c_str()) != 0) {
            fate = shown_dyn + " of this save is left";
        }
    }
    if (kept_dyn && !earlier_kept_aside)
        unlink(earlier_dyn.c_str());
    if (!ok) {
        print_errormsg(MODEL_ERR_WRITE);
        unlink(tmp_dyn.c_str());
        unlink(tmp_enn.c_str());
        report_not_saved(enn, name, error != 0 ? strerror(error) : "a write failed", fate);
        return 0;
    }
    return 1;
}

int32_t write_model_file(const char *name, nurbs *root, int32_t ask)
{
    return write_model_file_in(model_dir(), name, root, ask);
}

nurbs *read_model_file(const char *directory, const char *name, int32_t *failed)
{
    int32_t dummy;
    int32_t &fail = failed ? *failed : dummy;
    fail = 1;
    if (directory == nullptr || directory[0] == '\0' || name == nullptr) {
        app_message("read_model_file", "no model directory or name\n");
        return nullptr;
    }
    model_reader r;
    if (!r.table.allocate()) {
        print_errormsg(MODEL_ERR_TABLE_ALLOC);
        return nullptr;
    }
    std::vector<uint8_t> enn;
    if (!read_whole_file(model_path(directory, name, ".enn"), &enn) ||
        !read_whole_file(model_path(directory, name, ".dyn"), &r.dyn))
        return nullptr;
    if (enn.size() < ENN_SIZE) {
        print_errormsg(MODEL_ERR_READ);
        refusal_message("read_model_file", "model \"%s\" not loaded: its header is short (in %s)\n",
                        escape_bytes(name).c_str(), escape_bytes(directory).c_str());
        return nullptr;
    }
    // A pair written big-endian starts with a zero byte.
    r.swap = enn[0] == 0;
    bytereader h(enn.data(), ENN_SIZE, r.swap);
    const int32_t format = h.i32();
    const int32_t version = h.i32();
    const int32_t root_offset = h.i32();
    set_model_compat_flags(r, format, version);

    nurbs *root = read_nurbs_block(r, root_offset);
    if (!r.error && !blocks_apart(r)) {
        nurbsdel(root);
        root = nullptr;
    }
    if (r.error) {
        // Name and reason first: the info line shows the start of a long
        // message, and the directory is the long part.
        refusal_message("read_model_file", "model \"%s\" not loaded: %s (in %s)\n",
                        escape_bytes(name).c_str(),
                        r.why.empty() ? "the file is damaged" : r.why.c_str(),
                        escape_bytes(directory).c_str());
        return nullptr;
    }
    fail = 0;
    return root;
}

nurbs *read_project_model_file(const char *name, int32_t *failed)
{
    return read_model_file(model_dir(), name, failed);
}

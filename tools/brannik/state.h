// Shared state of the DXF converter: settings, group reader, the current
// entity, the layer and block lists and the header values. One run of the
// converter fills one instance; reset_converter returns it to the start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brannik {

// Section state: which section of the drawing is being read.
enum Section : int32_t { kNoSection = -1, kHeader = 0, kTables = 1, kBlocks = 2, kEntities = 99 };

// Stop codes; the reading loops end when the stop code is non-zero.
enum StopCode : int32_t {
    kStopNone = 0,
    kStopEndFile = 1,
    kStopReadError = 2,
    kStopNoMemory = 3,
    kStopUnknownEntityBlock = 4,
    kStopNoFaceMemory = 5,
    kStopCantOpen = 6,
    kStopBadGroup = 7,
};

// Entity counters of the check pass, in the order of the count table.
enum Counter : int {
    kCntPolyline, kCntCircle, kCntSolid, kCntTrace, kCntArc, kCntPoint, kCntLine,
    kCnt3dLine, kCnt3dFace, kCntInsert, kCntText, kCntAmeSol, kCounterCount
};

// Entity kinds that the converters store in the record.
enum EntityKind : int32_t { kKindNone = 0, kKindPolyline = 1, kKindCircle = 2, kKindText = 9, kKindInsert = 21 };

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// One VERTEX of a polyline: a point, or in a polyface mesh a face record
// whose groups 71 to 74 name its corners.
struct PolylineVertex {
    Vec3 point;
    float bulge = 0;          // bulge angle, 4 atan(group 42)
    float start_width = 0;
    float end_width = 0;
    int32_t flags = 0;        // group 70 of the vertex
    int32_t face[4] = {};     // groups 71 to 74
};

// Most vertices one polyline may hold; later ones are left out.
inline constexpr int32_t kMaxPolylineVertices = 500000;

// The one entity being read.
struct DxfEntity {
    int32_t layer_index = 0;
    int32_t block_index = 0;
    int32_t kind = kKindNone;
    Vec3 point;
    float count_m = 0;
    float count_n = 0;
    Vec3 orientation;   // x: tilt, z: rotation
    Vec3 extrusion;
    Vec3 scale{1, 1, 1};
    Vec3 corners[4];    // not reset between entities
    float thickness = 0;
    float angle = 0;
    float end_angle = 0;
    float size = 1;
    float column_spacing = 0;
    float row_spacing = 0;
    int32_t vertex_count = 0;
    int32_t flags = 0;
    int32_t group75 = 0;
    bool has_block_name = false;   // an INSERT carried a group 2
    // Polylines: the vertices read (vertex_count of them are valid), the
    // polyface vertex and face counts.
    std::vector<PolylineVertex> vertices;
    int32_t polyface_vertices = 0;
    int32_t polyface_faces = 0;
};

// One 3D face, kept in the face list of its layer.
struct Face {
    Vec3 corners[4];
};

// Faces in the order read, kept in blocks of a thousand: a long list grows
// without copying what it holds. The blocks come from one pool of large
// pages for every list of the process.
class FaceList {
public:
    FaceList() = default;
    FaceList(std::initializer_list<Face> faces)
    {
        for (const Face& f : faces)
            push_back(f);
    }
    FaceList(const FaceList& other);
    FaceList& operator=(const FaceList& other);
    FaceList(FaceList&& other) noexcept { swap(other); }
    FaceList& operator=(FaceList&& other) noexcept
    {
        if (this != &other) {
            FaceList gone(std::move(other));
            swap(gone);
        }
        return *this;
    }
    ~FaceList();
    void swap(FaceList& other) noexcept
    {
        blocks_.swap(other.blocks_);
        std::swap(size_, other.size_);
    }
    void push_back(const Face& f)
    {
        if (size_ % kBlock == 0)
            add_block();
        new (blocks_.back() + size_ % kBlock) Face(f);
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Face& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

    // Readies the storage of `faces` faces to come, spread over up to
    // `lists` lists.
    static void expect_faces(std::size_t faces, std::size_t lists);

    friend void free_faces(FaceList& faces);

private:
    static constexpr std::size_t kBlock = 1024;
    void add_block();
    std::vector<Face*> blocks_;
    std::size_t size_ = 0;
};

// Frees every face of the list: its blocks go back to the pool for other
// lists, and the list is empty (a list is freed so when it goes away).
void free_faces(FaceList& faces);

struct NameEntry {
    int32_t index = 0;
    std::string name;
    FaceList faces;
};

// Names in order of first appearance with their index; look-ups are hashed,
// after a look at the name found last (entities come in runs of one layer).
class NameList {
public:
    // Adds the name when it is new; returns its index.
    int32_t add_name(std::string_view name);
    // The index of the name, or -1.
    int32_t find_name(std::string_view name) const;
    int32_t find_name_or_zero(std::string_view name) const;
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }
    NameEntry& operator[](int32_t i) { return entries_[static_cast<std::size_t>(i)]; }
    const NameEntry& operator[](int32_t i) const { return entries_[static_cast<std::size_t>(i)]; }
    std::vector<NameEntry>& entries() { return entries_; }

private:
    std::vector<NameEntry> entries_;
    std::unordered_map<std::string, int32_t> index_;
    mutable int32_t last_ = -1;   // the entry found or added last
};

// The drawing's bytes are read a block at a time and cut into lines here.
struct LineBuffer {
    std::FILE* file = nullptr;     // the stream the block came from
    std::size_t pos = 0;
    std::size_t end = 0;
};

struct Converter {
    // Settings from the command line.
    std::string input_name;
    bool verbose = false;
    bool normals = false;
    bool block_faces = true;
    int32_t skipped_2d_lines = 0;
    bool menu_marker = false;

    // Group reader.
    LineBuffer lines;
    // The current value, without its line end: where it stands in the read
    // block, or in value_store (a line across blocks, a value kept while the
    // block is read anew).
    std::string_view value;
    std::string value_store;
    std::string code_line;
    int32_t last_code = -1;
    bool pushed_back = false;
    bool eof_seen = false;
    bool after_section = false;   // the previous group was 0/SECTION
    bool prev_section = false;
    long line_number = 0;
    bool bad_input = false;       // the drawing could not be read to its end
    bool not_dxf = false;         // the drawing did not begin like DXF (the script warns)
    bool reader_dead = false;     // a malformed group ended the input
    long bad_line = 0;            // line of the malformed group, reported once

    int32_t stop_code = kStopNone;
    int32_t section = kNoSection;
    int32_t current_layer = 0;
    int32_t current_block = 0;
    int32_t counters[kCounterCount] = {};

    // HEADER and TABLES.
    int32_t aunits = 0;
    int32_t version = 0;
    std::string saved_layer;
    Vec3 view_direction{0, 0, 70};
    Vec3 view_target;
    float lens = 1;

    // Current entity and the buffers beside it.
    DxfEntity entity;
    std::string layer_name;
    std::string text;
    std::string block_name;
    Vec3 block_base;

    // Layer and block lists.
    NameList layers;
    NameList blocks;
    std::vector<int32_t> layer_colours;   // by layer index
    std::vector<int32_t> block_solids;    // by block index
    std::vector<uint8_t> block_flags;     // by block index
    const char* list_word = "Layer";
    char list_prefix = ' ';
    bool blocks_seen = false;
    int64_t insert_instances = 0;         // instances written by array inserts
};

// The converter state of the run (made at first use). Every group of the
// drawing reaches it several times, so the access is inline.
extern Converter* g_converter;
Converter& make_converter();
inline Converter& cv() { return g_converter ? *g_converter : make_converter(); }
// Starts a run: a fresh converter state with its entity record. Returns 1.
int init_converter();
void alloc_entity_record();

// The converter's title: one line, framed by single blanks.
extern const char* const kConverterTitle;

// Text made safe for a quoted script string: double and single quotes become
// backquotes, backslashes slashes, control characters '?'.
std::string script_safe(const std::string& text);

} // namespace brannik

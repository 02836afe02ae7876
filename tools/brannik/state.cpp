#include "state.h"

#include "largepages.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace brannik {

const char* const kConverterTitle = " brannik DXF to Praxtel converter 1.0 (12 Dec 2026) ";

Converter* g_converter = nullptr;

Converter& make_converter()
{
    if (!g_converter)
        g_converter = new Converter;
    return *g_converter;
}

void alloc_entity_record()
{
    // One record for every entity of the run; the polyline vertices grow on
    // demand up to their limit.
    cv().entity = DxfEntity{};
}

int init_converter()
{
    delete g_converter;
    g_converter = new Converter;   // drawing counts 0, camera defaults
    alloc_entity_record();
    return 1;
}

namespace {

BlockPool& face_blocks()
{
    static BlockPool* pool = new BlockPool(1024 * sizeof(Face));   // lists live until exit
    return *pool;
}

} // namespace

void FaceList::add_block()
{
    static_assert(std::is_trivially_copyable_v<Face> && std::is_trivially_destructible_v<Face>);
    blocks_.reserve(blocks_.size() + 1);   // a failure here leaves no block behind
    blocks_.push_back(static_cast<Face*>(face_blocks().take()));
}

void FaceList::expect_faces(std::size_t faces, std::size_t lists)
{
    // Each list that gets faces may leave its last block part empty. Only a
    // hint: without the room, the blocks come one region at a time.
    try {
        face_blocks().expect(faces / kBlock + std::min(lists, faces) + 1, faces * sizeof(Face));
    } catch (const std::bad_alloc&) {
    }
}

void free_faces(FaceList& faces)
{
    for (Face* block : faces.blocks_)
        face_blocks().give_back(block);
    faces.blocks_.clear();
    faces.size_ = 0;
}

FaceList::~FaceList() { free_faces(*this); }

FaceList::FaceList(const FaceList& other)
{
    for (std::size_t i = 0; i < other.size(); ++i)
        push_back(other[i]);
}

FaceList& FaceList::operator=(const FaceList& other)
{
    if (this != &other) {
        FaceList copy(other);
        swap(copy);
    }
    return *this;
}

int32_t NameList::add_name(std::string_view name)
{
    const int32_t found = find_name(name);
    if (found >= 0)
        return found;
    const int32_t i = static_cast<int32_t>(entries_.size());
    entries_.push_back(NameEntry{i, std::string(name), {}});
    index_.emplace(std::string(name), i);
    last_ = i;
    return i;
}

int32_t NameList::find_name(std::string_view name) const
{
    if (last_ >= 0 && entries_[static_cast<std::size_t>(last_)].name == name)
        return last_;
    auto it = index_.find(std::string(name));
    if (it == index_.end())
        return -1;
    last_ = it->second;
    return last_;
}

int32_t NameList::find_name_or_zero(std::string_view name) const
{
    const int32_t i = find_name(name);
    return i < 0 ? 0 : i;
}

std::string script_safe(const std::string& text)
{
    std::string out = text;
    for (char& ch : out) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\'')
            ch = '`';
        else if (ch == '\\')
            ch = '/';
        else if (u < 0x20 || u == 0x7f)
            ch = '?';
    }
    return out;
}

} // namespace brannik

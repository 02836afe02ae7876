/*
 * Turns the groups of one entity or block header into fields of the shared record cv().entity. Two
 * loops take groups from the reader, hand them to parse_group and push back the group that ended
 * them, so the caller meets it next. An extrusion reads ahead by itself and becomes tilt and
 * rotation at once. The next entity reuses the record, so its values must be used or copied before
 * another read.
 */
#include "entity.h"

#include "dxfreader.h"
#include "state.h"

#include <climits>
#include <cmath>

namespace brannik {
namespace {

// Entered with group 210 as the current value. After a complete triple the group pushed back is
// the 230 itself, which parse_group ignores.
void read_extrusion(std::FILE* in)
{
    Converter& c = cv();
    DxfEntity& e = c.entity;
    e.extrusion.x = value_float();
    e.extrusion.y = 0;
    e.extrusion.z = 0;
    int32_t code = read_group(in);
    if (code == 220) {
        e.extrusion.y = value_float();
        code = read_group(in);
    } else {
        std::fprintf(stderr, "~!!!!!!!!ERROR\n");
    }
    // Without a 220, code still holds the group found in its place, so a 230 directly after 210 is
    // taken here.
    if (code == 230) {
        e.extrusion.z = value_float();
    } else {
        std::fprintf(stderr, "~!!!!!!!!ERROR\n");
        e.extrusion.z = 1;   // the default direction's z
    }
    // The group after the triple (or the one that stood in the place of a
    // missing 220/230) is read again by the entity's own loop; a missing
    // component keeps its value of the default direction (0, 0, 1).
    push_back_group();
    extrusion_angles(e.extrusion.x, e.extrusion.y, e.extrusion.z, e.orientation.x, e.orientation.z);
}

} // namespace

float angle_out(float angle)
{
    if (cv().aunits == 0)
        return static_cast<float>(angle * 180.0 / 3.14159265358979323846);
    return angle;
}

float vector_length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Rotation is measured from the negated y axis towards x, tilt from +z down. In degrees, (0, -1,
// 0) gives 90 tilt and about 0 rotation; (0, 0, -1) gives 180 for both.
void extrusion_angles(float ex, float ey, float ez, float& tilt, float& rotation)
{
    float X = ex, Y = -ey, Z = ez;
    if (std::fabs(X) < 1e-10f)
        X = 0;
    if (std::fabs(Y) < 1e-10f)
        Y = 0;
    if (X == 0 && Y == 0 && Z > 0) {
        tilt = rotation = 0;
    } else if (X == 0 && Y == 0 && Z < 0) {
        rotation = tilt = angle_out(3.1415927f);
    } else {
        // A tiny negative X beside a negative Y would turn the rotation from +180 to -180 degrees;
        // a tiny positive value keeps one sign.
        if (std::fabs(X) < 1.5625e-7f)
            X = 1e-11f;
        if (std::fabs(Y) < 1.5625e-7f)
            Y = 1e-11f;
        if (Z == 0)
            Z = 1e-11f;
        rotation = angle_out(static_cast<float>(std::atan2(X, Y)));
        tilt = angle_out(static_cast<float>(std::atan2(vector_length(X, Y, 0), Z)));
    }
}

// The entity's kind is kept, because parse_group tests it at group 2; it must be set before
// read_entity. The block base is zeroed, so a header's base must be used before the block's first
// entity is read.
void reset_entity()
{
    Converter& c = cv();
    DxfEntity& e = c.entity;
    e.point = Vec3{};
    e.count_m = e.count_n = 0;
    e.orientation = Vec3{};
    e.extrusion = Vec3{};
    e.scale = Vec3{1, 1, 1};
    e.thickness = e.angle = e.end_angle = 0;
    e.size = 1;
    e.column_spacing = e.row_spacing = 0;
    e.vertex_count = 0;
    e.flags = 0;
    e.group75 = 0;
    e.has_block_name = false;
    c.block_base = Vec3{};
}

void clear_entity_indices()
{
    cv().entity.layer_index = 0;
    cv().entity.block_index = 0;
}

int parse_group(std::FILE* in, int32_t code)
{
    Converter& c = cv();
    DxfEntity& e = c.entity;
    if (c.section == kBlocks) {
        c.list_word = "Block";
        c.list_prefix = '`';
    } else if (c.section == kEntities) {
        c.list_word = "Layer";
        c.list_prefix = ' ';
    } else {
        // The stop code ends the caller's loop, but this group is still stored below.
        std::fprintf(stderr, "%d ", c.section);
        set_stop_code(kStopUnknownEntityBlock);
    }
    const bool in_blocks = c.section == kBlocks;
    switch (code) {
    case 1:
        c.text = c.value;
        break;
    case 2:
        if (e.kind == kKindInsert) {
            c.block_name = c.value;
            e.block_index = c.blocks.find_name(c.block_name);
            e.has_block_name = true;
        }
        break;
    case 8:
        c.layer_name = c.value;
        e.layer_index = c.layers.find_name_or_zero(c.layer_name);
        current_layer_index(e.layer_index, 1);
        break;
    case 10: e.point.x = e.corners[0].x = value_float(); if (in_blocks) c.block_base.x = e.point.x; break;
    case 20: e.point.y = e.corners[0].y = value_float(); if (in_blocks) c.block_base.y = e.point.y; break;
    case 30: e.point.z = e.corners[0].z = value_float(); if (in_blocks) c.block_base.z = e.point.z; break;
    case 11: e.corners[1].x = value_float(); break;
    case 21: e.corners[1].y = value_float(); break;
    case 31: e.corners[1].z = value_float(); break;
    // Corner 3 starts as a copy of corner 2, so three corners make a closed face; a later group 13
    // replaces its x.
    case 12: e.corners[2].x = e.corners[3].x = value_float(); break;
    case 22: e.corners[2].y = e.corners[3].y = value_float(); break;
    case 32: e.corners[2].z = e.corners[3].z = value_float(); break;
    case 13: e.corners[3].x = value_float(); break;
    case 23: e.corners[3].y = value_float(); break;
    case 33: e.corners[3].z = value_float(); break;
    // Shares count_n with group 72: whichever comes later wins.
    case 38: e.point.z = e.count_n = value_float(); break;
    case 39: e.thickness = value_float(); break;
    case 40: e.size = value_float(); break;
    case 41: e.scale.x = value_float(); break;
    case 42: e.scale.y = value_float(); break;
    case 43: e.scale.z = value_float(); break;
    case 44: e.column_spacing = value_float(); break;
    case 45: e.row_spacing = value_float(); break;
    case 50: e.angle = value_float(); break;
    case 51: e.end_angle = value_float(); break;
    case 62: {
        const int32_t colour = value_int();
        // The colour is only reported, not stored. INT32_MIN has no positive counterpart, so it is
        // shown as INT32_MAX.
        if (colour < 0)
            std::fprintf(stderr, "Layer is off newcolor = %d\n", colour == INT32_MIN ? INT32_MAX : -colour);
        break;
    }
    case 70: e.flags = value_int(); break;
    case 71: e.count_m = value_float(); break;
    case 72: e.count_n = value_float(); break;
    case 75: e.group75 = value_int(); break;
    case 210: read_extrusion(in); break;
    default: break;
    }
    return 0;
}

int32_t read_entity(std::FILE* in)
{
    Converter& c = cv();
    // A stop code left from earlier would end the loop before its first group was stored.
    c.stop_code = kStopNone;
    reset_entity();
    clear_entity_indices();
    int32_t code;
    while ((code = read_group(in)) > 0 && c.stop_code == kStopNone)
        parse_group(in, code);
    push_back_group();
    return c.section == kBlocks ? current_block_index(0, 0) : current_layer_index(0, 0);
}

// Returns the code that ended the loop: 0, a negative code, or a positive one when a stop code cut
// it short. Unlike read_entity, it does not clear an earlier stop code.
int32_t read_block_header(std::FILE* in, std::string& name)
{
    Converter& c = cv();
    c.entity.flags = 0;
    name.clear();
    int32_t code;
    while ((code = read_group(in)) != 0 && code >= 0 && c.stop_code == kStopNone) {
        if (code == 2)
            name = c.value;
        parse_group(in, code);
    }
    push_back_group();
    return code;
}

} // namespace brannik

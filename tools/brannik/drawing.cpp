/*
 * Reads the drawing twice. The check pass gathers header settings, tables, layer and block names
 * and entity counts, from which the prologue and the list lines are written; the conversion pass
 * then starts again from the top and sends the supported entities to their converters, with block
 * definitions becoming script macros. The passes share the section, the stop code and the reader's
 * pushed-back group through cv(), so that state is reset between them. Faces outside blocks wait
 * on their layers until write_drawing_end, which must therefore follow convert_drawing.
 */
#include "drawing.h"

#include "base/escapebytes.h"
#include "channel.h"
#include "converters.h"
#include "dxfreader.h"
#include "entity.h"
#include "facemesh.h"
#include "header.h"
#include "lists.h"
#include "prologue.h"
#include "scriptwriter.h"
#include "state.h"

#include <climits>
#include <string>

namespace brannik {
namespace {

struct EntityName {
    const char* name;
    Counter counter;
};

// Entities that are counted by name alone. INSERT is absent because check_group counts it only
// after a BLOCKS section has been seen.
constexpr EntityName kCountedEntities[] = {
    {"POLYLINE", kCntPolyline}, {"CIRCLE", kCntCircle}, {"SOLID", kCntSolid}, {"TRACE", kCntTrace},
    {"POINT", kCntPoint},       {"ARC", kCntArc},       {"LINE", kCntLine},   {"3DLINE", kCnt3dLine},
    {"3DFACE", kCnt3dFace},     {"TEXT", kCntText},
};

void count(Counter which)
{
    // Stops at INT32_MAX, since signed overflow is undefined.
    int32_t& n = cv().counters[which];
    if (n < INT32_MAX)
        ++n;
}

void warn_insert_without_blocks(const char* ending)
{
    std::fprintf(stderr, "Warning !!!!! Can't INSTERT blocks when there is ");
    std::fprintf(stderr, "%s", ending);
}

// Section names count only right after a group 0 SECTION, so that an entity
// whose group 2 happens to read "BLOCKS" does not change the section.
bool is_section_name(const char* name) { return cv().prev_section && value_is(name); }

// The codes whose values the check pass looks at (besides group 0).
bool check_needs_value(int32_t code) { return code == 2 || code == 8 || code == 9 || code == 999; }

// Check pass: one group. Returns 0 at the group 0/EOF.
int check_group(std::FILE* in, int32_t code)
{
    Converter& c = cv();
    if (code == 0) {
        if (value_is("BLOCK")) {
            // Reads the block header up to the next group 0 and records its name from group 2.
            // That group 0 is then pushed back, because it may be the block's first entity, which
            // would otherwise go uncounted.
            int32_t g;
            while ((g = read_group(in)) > 0 && c.stop_code == kStopNone)
                if (g == 2)
                    add_block_name(c.value);
            push_back_group();
            return 1;
        }
        if (value_is("EOF"))
            return 0;
        if (value_is("INSERT")) {
            if (c.blocks_seen)
                count(kCntInsert);
            else
                warn_insert_without_blocks("no BLOCKS section in the dxffile \n");
            return 1;
        }
        for (const EntityName& e : kCountedEntities)
            if (value_is(e.name)) {
                count(e.counter);
                break;
            }
        return 1;
    }
    if (code == 2) {
        if (value_is("AME_SOL")) {
            count(kCntAmeSol);
        } else if (is_section_name("HEADER")) {
            c.section = kHeader;
        } else if (is_section_name("TABLES")) {
            c.section = kTables;
            read_tables(in);
        } else if (is_section_name("BLOCKS")) {
            c.section = kBlocks;
            c.blocks_seen = true;
        } else if (is_section_name("ENTITIES")) {
            c.section = kEntities;
        }
        return 1;
    }
    if (code == 8) {
        add_layer_name(c.value);
        return 1;
    }
    if (code == 9 && c.section == kHeader) {
        // A copy, because c.value is a view into the reader's buffers and reading the next group
        // replaces it.
        const std::string name(c.value);
        read_header_variable(in, name);
    }
    return 1;
}

void convert_blocks(std::FILE* in);

// Conversion pass: one group.
void dispatch_entity(std::FILE* in, int32_t code)
{
    // convert_blocks calls this too, for the groups between BLOCK and ENDBLK, so entities take the
    // same path inside and outside blocks.
    Converter& c = cv();
    if (code == 0) {
        if (value_is("INSERT")) {
            if (c.blocks_seen)
                convert_insert(in);
            else
                warn_insert_without_blocks("no BLOCK section in the dxffile \n");
        } else if (value_is("TRACE")) {
            convert_trace(in);
        } else if (value_is("ARC")) {
            convert_arc(in);
        } else if (value_is("3DFACE")) {
            convert_3dface(in);
        } else if (value_is("CIRCLE")) {
            convert_circle(in);
        } else if (value_is("SOLID")) {
            convert_solid(in);
        } else if (value_is("TEXT")) {
            convert_text(in);
        } else if (value_is("LINE")) {
            convert_line(in);
        } else if (value_is("3DLINE")) {
            convert_3dline(in);
        }
        return;   // polylines and every other entity are skipped group by group
    }
    if (code == 2) {
        if (is_section_name("HEADER")) {
            c.section = kHeader;
        } else if (is_section_name("TABLES")) {
            // Only the section is noted here; read_tables has already run in the check pass.
            c.section = kTables;
        } else if (is_section_name("ENTITIES")) {
            c.section = kEntities;
        } else if (is_section_name("BLOCKS")) {
            c.section = kBlocks;
            convert_blocks(in);
        }
        return;
    }
    if (code == 7 && c.verbose)
        std::fprintf(stderr, "font %s\n", escape_bytes(c.value).c_str());
    if (code == 999 && c.verbose)
        std::fprintf(stderr, "comment %s\n", escape_bytes(c.value).c_str());
}

// Skips the rest of a block definition up to its ENDBLK.
void skip_block(std::FILE* in)
{
    Converter& c = cv();
    while (read_group(in) >= 0 && c.stop_code == kStopNone && !value_is("ENDBLK")) {
    }
}

// BLOCKS section: every block definition becomes a script macro Func<n> that
// builds the block's list Block<n>.
void convert_blocks(std::FILE* in)
{
    Converter& c = cv();
    int32_t code;
    while ((code = read_group(in)) >= 0 && c.stop_code == kStopNone) {
        if (code != 0)
            continue;
        // A SECTION ends the loop as well as an ENDSEC. Its name is the next group, and the caller
        // still recognises it because the reader sets prev_section from the group read last.
        if (value_is("SECTION") || value_is("ENDSEC"))
            return;
        if (!value_is("BLOCK"))
            continue;

        // Cleared so that a block without a base point does not take over that of the block before
        // it.
        c.block_base = Vec3{};
        std::string name;
        read_block_header(in, name);
        // Copied before the entities are read, so that the closing line uses this block's base
        // whatever they leave in the shared field.
        const Vec3 base = c.block_base;
        const int32_t n = c.blocks.find_name(name);
        if (n < 0) {
            std::fprintf(stderr, "brannik: a block definition without a name is skipped\n");
            skip_block(in);
            continue;
        }
        const std::size_t ni = static_cast<std::size_t>(n);
        // Only the low byte of the flags is kept, for example 260 becomes 4; convert_insert
        // consults it later.
        const uint8_t flag = static_cast<uint8_t>(c.entity.flags & 0xff);
        c.block_flags[ni] = flag;
        if (flag & 4)
            std::fprintf(stderr, "Xref block\n");
        current_block_index(n, 1);
        // Opens a quoted macro text that is closed after ENDBLK, so what the converters write in
        // between becomes its body. For n = 7 the names are Func7 and Block0007.
        script_printf("Func%d = \"`Block%.4d = nill;", n, n);
        while ((code = read_group(in)) >= 0 && c.stop_code == kStopNone && !value_is("ENDBLK"))
            dispatch_entity(in, code);
        // The base point is moved to the origin, so that an insert's translation places that very
        // point: a base of (10, 5, 0) is written as translate(-10.000000,-5.000000,-0.000000).
        if (base.x != 0.0f || base.y != 0.0f || base.z != 0.0f)
            script_printf("\ntranslate(-%f,-%f,-%f)@blncboom( Block%.4d)\";\n\n", double(base.x),
                          double(base.y), double(base.z), n);
        else
            script_printf("sl = blncboom( Block%.4d); sl } 'B+%s'\";", n, script_safe(name).c_str());
        // The macro is called only when the block has solids; convert_insert tests the same count
        // before it refers to Blocksol<n>.
        if (c.block_solids[ni] > 0)
            script_printf("Blocksol%d = Func%d();\n", n, n);
    }
}

// The faces collected on each layer become one mesh per layer.
void write_layer_meshes()
{
    Converter& c = cv();
    const bool normals = normal_flag() == 'T';
    for (int32_t i = 0; i < c.layers.size(); ++i) {
        NameEntry& entry = c.layers[i];
        if (entry.faces.empty())
            continue;
        c.layer_name = entry.name;
        static TriMesh mesh;   // its storage serves every layer
        build_face_mesh(entry.faces, normals, mesh);
        write_face_mesh(mesh, normals);
        free_face_mesh(mesh);
        script_printf("sol = polsol( yotpol );");
        add_solid_to_list(entry.index);
    }
}

// The input ended before its group 0/EOF, or at a malformed group code.
void report_missing_eof()
{
    Converter& c = cv();
    // bad_line is the line the reader noted for a malformed group code, and rewind_reader does not
    // clear it. The failure goes both to stderr and into the script, and bad_input records it.
    if (c.bad_line != 0) {
        std::fprintf(stderr, "FATAL ERROR !!!! dxffile is corrupt: bad group code in line %ld\n", c.bad_line);
        script_printf("printdxferror( \"FATAL ERROR !!!! dxffile is corrupt: bad group code in line %ld\");\n",
                      c.bad_line);
    } else {
        std::fprintf(stderr, "FATAL ERROR !!!! dxffile is corrupt has no EOF\n");
        script_printf("printdxferror( \"FATAL ERROR !!!! dxffile is corrupt has no EOF\");\n");
    }
    c.bad_input = true;
}

} // namespace

void write_not_dxf_warning()
{
    std::fprintf(stderr, "WARNING !!!!!!! This is not a standard DXF file\n");
    for (int i = 0; i < 2; ++i) {
        script_printf("printdxferror( \"WARNING !!! This is not a standard DXF file\");");
        script_printf("printdxferror( \"WARNING !!! THIS IS NOT A STANDARD DXF FILE\");");
    }
    script_printf("sleep( 1 );");
}

int convert_drawing(std::FILE* in)
{
    Converter& c = cv();
    if (c.verbose)
        std::fprintf(stderr, "Global filecheck\n");

    int32_t code = read_group(in);
    if (code == 999) {
        script_printf("printdxferror( \"This is not a standard DXF file\");");
        script_printf("sleep( 4 );");
        // A leading comment group is accepted with a notice. The group after it is pushed back, so
        // the check pass begins with it.
        read_group(in);
        push_back_group();
    } else if (code != 0 || !value_is("SECTION")) {
        write_not_dxf_warning();
        c.bad_input = true;
        c.not_dxf = true;
        return 0;
    } else {
        push_back_group();
    }

    // Check pass: header, tables, names and entity counts. It ends at the
    // group 0/EOF; whatever follows that group is not part of the drawing.
    bool complete = false;
    // Values other than those of group 0 and the codes named in check_needs_value are skipped and
    // left empty. complete stays false when the input ends or a code is malformed before EOF.
    while ((code = read_group_code(in, check_needs_value)) >= 0 && c.stop_code == kStopNone) {
        if (check_group(in, code) == 0) {
            complete = true;
            if (c.verbose)
                std::fprintf(stderr, "END OF GLOBAL CHECK \n");
            break;
        }
    }

    c.section = kNoSection;
    write_converter_prologue();
    script_printf("hilevel( %d );", c.layers.size());
    script_printf("BlockName = [);");
    script_printf("LayerName = [);");
    write_layer_lines();
    write_block_lines();

    // The check pass ends with eof_seen or a stop code set; left in place, they would end the
    // conversion loop early or be taken for its own failure.
    c.stop_code = kStopNone;
    c.eof_seen = false;
    // count_known_entities leaves out points, so a drawing with nothing but POINT entities ends
    // here, still with return value 1.
    if (count_known_entities() == 0) {
        if (c.verbose)
            std::fprintf(stderr, "Warning !!!!! There are no known entities to convert\n");
        if (!complete)
            report_missing_eof();
        return 1;
    }
    if (c.verbose)
        print_entity_counts();
    // The faces outside blocks are kept on their layers until the end.
    FaceList::expect_faces(static_cast<std::size_t>(c.counters[kCnt3dFace]), static_cast<std::size_t>(c.layers.size()));
    rewind_reader(in);

    // The reader sets eof_seen as it reads the EOF group, so that group is not dispatched. A
    // converter that reads that far also ends the loop.
    while ((code = read_group(in)) >= 0 && c.stop_code != kStopEndFile && !c.eof_seen)
        dispatch_entity(in, code);

    if (c.stop_code != kStopNone && !c.eof_seen)
        report_missing_eof();
    return 1;
}

void write_drawing_end()
{
    Converter& c = cv();
    // The per-layer meshes belong to the layers, whatever section came last.
    c.section = kEntities;
    c.list_word = "Layer";
    c.list_prefix = ' ';
    write_layer_meshes();
    // Without the menu marker the drawing is turned by -90 degrees about x and scaled by 0.01, so
    // 100 drawing units become 1.
    if (c.menu_marker)
        script_printf("sol = Makeglobsol();");
    else
        script_printf("sol = rotate(lx,-90)@scale(o,0.01)@Makeglobsol();");
    write_colour_lines();
    write_camera_macro();
    script_printf("degree(T); eolmode(T);");
    script_printf("fgetsol( sol );");
}

} // namespace brannik

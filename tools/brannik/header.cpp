/*
 * Takes settings from the drawing's header variables and from its layer and viewport tables into
 * the shared Converter record, and writes script text from them. The two table readers stop at the
 * group that ends an entry and push it back, so that read_tables meets it again and can start the
 * next entry. write_camera_macro works from the view that read_vport_table stored, so the tables
 * have to be read before it for the drawing's view to count.
 */
#include "header.h"

#include "base/escapebytes.h"
#include "channel.h"
#include "dxfreader.h"
#include "lists.h"
#include "state.h"

namespace brannik {
namespace {

// A version string not listed here leaves c.version as it was. AC1008 gets 1000, which fails the
// test for 9, 10 and 11 below, so the script then reports the version as not supported.
void read_acad_version()
{
    Converter& c = cv();
    const std::string_view v = c.value;
    if (v == "AC1002") {
        c.version = 9;
    } else if (v == "AC1006") {
        c.version = 10;
    } else if (v == "AC1008") {
        c.version = 1000;
        std::fprintf(stderr, "this is not a known autocad model\n");
    } else if (v == "AC1009") {
        c.version = 11;
    }
    if (c.verbose)
        std::fprintf(stderr, "- %s is constructed with Autocad Version %d\n", escape_bytes(c.input_name).c_str(),
                     c.version);
    if (c.version == 9 || c.version == 10 || c.version == 11) {
        script_printf("printdxferror(\"%s file is constructed with Autocad %d\");",
                      script_safe(c.input_name).c_str(), c.version);
        script_printf("printdxferror(\"converted by brannik, the DXF converter of the kurvo project\");");
    } else {
        script_printf("printdxferror(\"This dxf version is not supported\");");
    }
}

void read_layer_table(std::FILE* in)
{
    Converter& c = cv();
    int32_t code;
    while ((code = read_group(in)) != 0 && code >= 0 && c.stop_code == kStopNone &&
           !value_is("ENDSEC")) {
        // Group 2 has to come before group 62: the colour finds its layer through saved_layer. A
        // name that is not found gives index 0, and the size test keeps the write inside
        // layer_colours.
        if (code == 2) {
            add_layer_name(c.value);
            c.saved_layer = c.value;
        } else if (code == 62) {
            const int32_t i = c.layers.find_name_or_zero(c.saved_layer);
            if (static_cast<std::size_t>(i) < c.layer_colours.size())
                c.layer_colours[static_cast<std::size_t>(i)] = value_int();
        }
    }
    // The group 0 that ends an entry may already open the next LAYER. Pushed back, it is read
    // again by read_tables, which calls this function once more for it.
    push_back_group();
}

// Viewport entries all write to the same fields, so of several entries the last one to give a
// group decides its value.
void read_vport_table(std::FILE* in)
{
    Converter& c = cv();
    int32_t code;
    while ((code = read_group(in)) != 0 && code >= 0 && c.stop_code == kStopNone &&
           !value_is("ENDTAB")) {
        switch (code) {
        case 16: c.view_direction.x = value_float(); break;
        case 26: c.view_direction.y = -value_float(); break;
        case 36: c.view_direction.z = value_float(); break;
        case 17: c.view_target.x = value_float(); break;
        case 27: c.view_target.y = value_float(); break;
        case 37: c.view_target.z = value_float(); break;
        case 42: c.lens = value_float(); break;
        default: break;
        }
    }
    push_back_group();
}

} // namespace

void read_header_variable(std::FILE* in, const std::string& name)
{
    Converter& c = cv();
    if (name == "$AUNITS") {
        read_group(in);
        c.aunits = value_int();
    } else if (name == "$TRACEWID" || name == "$ELEVATION" || name == "$THICKNESS" ||
               name == "$FILLMODE") {
        // The value is read and dropped. For names not listed here no group is read at all.
        read_group(in);
    } else if (name == "$MENU") {
        read_group(in);
        if (c.value.starts_with("MORV_dxf_outfile"))
            c.menu_marker = true;
    } else if (name == "$ACADVER") {
        read_group(in);
        read_acad_version();
    }
}

void read_tables(std::FILE* in)
{
    Converter& c = cv();
    int32_t code;
    while ((code = read_group(in)) >= 0 && c.stop_code == kStopNone && !value_is("ENDSEC")) {
        if (value_is("LAYER"))
            read_layer_table(in);
        else if (value_is("VPORT"))
            read_vport_table(in);
    }
    push_back_group();
}

void write_camera_macro()
{
    Converter& c = cv();
    // The view direction is stretched by the lens length: lens 50 with direction (0, 0, 1) gives
    // (0, 0, 50).
    const float cx = c.lens * c.view_direction.x;
    const float cy = c.lens * c.view_direction.y;
    const float cz = c.lens * c.view_direction.z;
    // The quote opened here closes in the last line, so everything between is one script string.
    script_printf("setdxfcam = \"");
    script_printf("camposx( zwindow , %f );", cx);
    script_printf("camposy( zwindow , %f );", cy);
    script_printf("camposz( zwindow , %f );", cz);
    script_printf("dxfcpos = point( %f , %f , %f );", cx, cy, cz);
    script_printf("dxfccoi = point( %f , %f , %f );", c.view_target.x, c.view_target.y, c.view_target.z);
    script_printf("dxfroll = 0.0;");
    script_printf("dxfcoiplace = dxfccoi - dxfcpos;");
    script_printf("dxfx = coord( dxfcoiplace, 0 );");
    script_printf("dxfy = coord( dxfcoiplace, 1 );");
    script_printf("dxfz = coord( dxfcoiplace, 2 );");
    script_printf("dxftilt = atan2( dxfy, hypot( dxfx, dxfz ) );");
    script_printf("dxfpan = atan2( -dxfx, -dxfz );");
    script_printf("dxfcamtraf = translate(dxfccoi)@translate(dxfcpos)@rotate( dxfpan, ly ) @");
    script_printf("             rotate( dxftilt, lx )@rotate( dxfroll, lz );");
    script_printf("wcamtraf( zwindow , dxfcamtraf )\";");
}

} // namespace brannik

/*
 * Writes fixed script text and short transform statements through script_printf, filled in with
 * values from the shared Converter that cv() returns. The prologue defines script routines for
 * uniting layers and building arcs, lines and noisy nets, and sets the counts that those routines
 * read. The suffix functions hold no state: each turns its numbers into at most one statement
 * acting on the script variable sol. The colour lines define a palette and an attribute routine,
 * then attach one colour to each layer not named "0". The layer and block tables must be filled
 * before the prologue or the colour lines are written, since both take their contents at that
 * moment.
 */
#include "prologue.h"

#include "channel.h"
#include "state.h"

#include <climits>

namespace brannik {

void write_converter_prologue()
{
    Converter& c = cv();
    if (c.verbose)
        std::fprintf(stderr, "Praxtel header\n");
    script_printf("0:;\n0: %s ;\n", kConverterTitle);
    script_printf("0:  brannik, the DXF converter of the kurvo project ;\n0:;\n\n");
    script_printf("0:  Number of displaylevels          : %d;\n", c.layers.size());
    script_printf("eolmode(F); echo(F);\n");

    // These are format strings, so %%1 reaches the script as %1, a routine's first argument.
    // blncboom1 splits its list in halves until one solid is left: four solids join as
    // (a$b)$(c$d), which keeps the nesting shallow compared with adding them one by one. An empty
    // list is returned before any splitting.
    script_printf("blncboom = \"%%1_=[)?return([)):return(blncboom1(%%1,length(%%1)))\";");
    script_printf("blncboom1= \"sollist = %%1; l = %%2;");
    script_printf("             l_=1 ? head(sollist):blncboom1(sollist,l1=l/2)$");
    script_printf("             blncboom1(lindex(sollist,l1) , l-l1)\";");

    script_printf("Makeglobsol= \"`boom = [); MakeBoom(0); blncboom(boom)\";");
    script_printf("MakeBoom   = \"Layers _= 0 ? return( `boom=boom#[blncboom( Layer0000) ) ) : 0;\n");
    script_printf("             %%1 _= Layers ? return( boom ) : 0;");
    script_printf("             (\"\"Layer\"\"#%%1)() _= [) ? ");
    script_printf("0 : `boom = boom#[displevel(blncboom((\"\"Layer\"\"#%%1)()) } (LayerName . %%1) , %%1 ) );\n");
    script_printf("             MakeBoom( %%1+1 )\";\n");

    script_printf("\n\n lit1 = attrb( lspoint , 45000000 , white , point(5000,5000,5000) );\n\n");

    script_printf("arc  = \"Centr = %%1;");
    script_printf("        radius = %%2;");
    script_printf("        sa     = %%3;");
    script_printf("        ea     = %%4;");
    script_printf("        scl    = radius-%f;", 0.25);
    // The difference of the angles chooses how the two half-space cuts combine: 0 and 90 keep only
    // their common part, while 0 and 270 take both together, because a sweep beyond 180 does not
    // fit inside one half.
    script_printf("        diff = abs( sa-ea );");
    script_printf("        cyl0 = scale(lz,1.2)@scale(o,scl)@cylinder();");
    script_printf("        cyl1 = cylinder();");
    script_printf("        cyl  = scale(lz,0.05)@translate(0,0,0.5)@cyl1;");
    script_printf("        cut1 = rotate( lz , sa )@translate( 0 ,  0.5 , 0 )@scale(2.1,lx)@cube();");
    script_printf("        cut2 = rotate( lz , ea )@translate( 0 , -0.5 , 0 )@scale(2.1,lx)@cube();");
    script_printf("        displevel( cut1 , 110 ); displevel( cut2 , 110 );");
    script_printf("        diff > 180 ? sub = cut1$cut2 : sub = cut1$*cut2;");
    script_printf("        sol = scale(lx,radius)@scale(ly,radius)@(cyl$*sub);");
    script_printf("        sol = sol$\\cyl0; translate( Centr )@sol\";\n");

    script_printf("TextType = \"Futura-Bold.font\";");
    script_printf("maxffcnt( 4 );\n");

    script_printf("Layer0000 = [);");
    script_printf("Block0000 = [);");
    script_printf("LayerName = [);");
    script_printf("LayerCol  = [);");
    script_printf("Layers      = %d;", c.layers.size());
    script_printf("Blocks      = %d;", c.blocks.size());

    // The line runs along lz from 0 to scl, with a ball at each end to round it off; cylinder and
    // balls share the factor 0.25 so that they meet flush.
    script_printf("DefLine     = \"scl = %%1;");
    script_printf("sol = scale( lx , %.3f )@scale(lz,scl)@scale(ly,%.3f)@", 0.25, 0.25);
    script_printf("translate(0,0,0.5)@cylinder();");
    script_printf("sol = sol$(scale(o, %.3f )@ball());", 0.25);
    script_printf("sol = sol$(translate( 0 , 0 , scl )@");
    script_printf("scale(o, %.3f )@ball());sol;\";", 0.25);

    script_printf("DefLine1    = \"scl = %%1; sclc = %%2;");
    script_printf("sol = scale(lz,scl)@translate(0.5,0,0.5)@cube();");
    script_printf("sol1= scale(lz,sclc)@rotate(ly,90)@scale(lx,0.5)@scale(ly,0.5)@cylinder();");
    script_printf("sol2= translate( 0 , 0 , scl )@(&sol1);");
    script_printf("sol$(translate( 0.5 , 0.0 , 0.0 )@(sol1$sol2) )\";");

    script_printf("Defcube     = \"translate( 0.5 , 0.0 , 0.5 )@cube()\";");
    script_printf("Defcylinder = \"translate( 0.0 , 0.0 , 0.5 )@cylinder()\";");

    script_printf("nse   = 0.002; ");
    script_printf("nsfr  = \"frandom(-nse,nse)\";");
    // Works on the script variable ntmp, so ffsolptch0 assigns that before calling randnet. The
    // recursion walks columns, then rows, from 0 to the count minus one, moving each point by up
    // to nse per axis.
    script_printf("randnetpnt = \"p = netpnt(ntmp,%%1,%%2);");
    script_printf("              rp = point( nsfr(),nsfr(),nsfr());");
    script_printf("              netpnt(ntmp,%%1,%%2,p@+rp);");
    script_printf("              %%2 _= netcolcnt(ntmp)-1 ? 0 : randnetpnt(%%1,%%2+1)\";");
    script_printf("randnetrow = \"randnetpnt(%%1,0);");
    script_printf(" %%1 _= netrowcnt(ntmp)-1?0:randnetrow(%%1+1)\";");
    script_printf("randnet    = \"randnetrow(0)\";");

    script_printf("ffsolptch0 = \"`ffnet = net();");
    script_printf("              initnet();");
    script_printf("             `ntmp = ffnet;");
    script_printf("              randnet();");
    script_printf("              netsol(ntmp)\";");

    if (c.aunits == 3)
        script_printf("degree(F);");
}

namespace {
// Zero counts as "no scaling" just like one, so a zero factor never flattens a solid. The
// comparison is exact: 0.9999 is still written.
bool neutral(float v) { return v == 0.0f || v == 1.0f; }
} // namespace

void scale_suffix(float sx, float sy, float sz)
{
    // Equal factors need a single scale about o; (0,0,0) and (1,1,1) write nothing at all.
    if (sx == sy && sy == sz) {
        if (!neutral(sx))
            script_printf("scale( o , %g )@sol;", sx);
        return;
    }
    // Each factor ends in @ and relies on the closing "sol;" below. For (2,1,3) the result is
    // "scale(lz,3 )@scale(lx,2 )@sol;", and for (0,1,1) just "sol;".
    if (!neutral(sz))
        script_printf("scale(lz,%g )@", sz);
    if (!neutral(sy))
        script_printf("scale(ly,%g )@", sy);
    if (!neutral(sx))
        script_printf("scale(lx,%g )@", sx);
    script_printf("sol;");
}

void rotate_suffix(float angle)
{
    if (angle != 0.0f)
        script_printf("rotate( lz , %f )@sol; ", angle);
}

void translate_suffix(float x, float y, float z)
{
    // One non-zero coordinate is enough to write all three.
    if (x != 0.0f || y != 0.0f || z != 0.0f)
        script_printf("translate( %f , %f , %f )@sol;", x, y, z);
}

void orient_suffix(float tilt, float rotation)
{
    if (tilt == 0.0f && rotation == 0.0f)
        return;
    // The rotation is written first, leaving the tilt next to sol, so the solid is tilted about lx
    // before it is turned about lz. Swapping the two would give a different orientation.
    if (rotation != 0.0f)
        script_printf("rotate( lz , %f )@", rotation);
    if (tilt != 0.0f)
        script_printf("rotate( lx , %f )@", tilt);
    script_printf("sol;");
}

void write_colour_lines()
{
    Converter& c = cv();
    // The three appends build ten entries, indexed 0 to 9 by the last digit of colours below 10.
    script_printf(" dxfcolor = [);");
    script_printf(" dxfcolor = dxfcolor#[ white , red , yellow , green );");
    script_printf(" dxfcolor = dxfcolor#[ cyan , blue , magenta , white );");
    script_printf(" dxfcolor = dxfcolor#[ red , red );");
    // Passed through %c, this prints the script's argument markers, so "%c1" comes out as %1.
    const char p = '%';
    // The tests run in order and later ones override: tens below 1 pick from the palette, 1 to 24
    // use hue and digit, and above 24 the result is a grey from the digit alone.
    script_printf("GetYOTAttrb = \"%c1 < 1  ? difcol = dxfcolor . %c2 : 0;", p, p);
    script_printf("                %c1 > 0  ? difcol = rgb( %c3 , %c4 , 1.0 ) : 0;", p, p, p);
    script_printf("                %c1 > 24 ? difcol = 2*%c4*white : 0;", p, p);
    script_printf("                attrb( diffrefl , 1 , difcol , black )\";");
    script_printf("\n\n");
    // Layer "0" keeps the colour the scene gives it; every other layer gets
    // its own, wherever the layer table lists it (the first layer listed is
    // "0" only in drawings that list it first).
    for (int32_t i = 0; i < c.layers.size(); ++i) {
        if (c.layers[i].name == "0")
            continue;
        // A negative colour marks a layer that is off; its colour is the magnitude.
        int32_t colour = static_cast<std::size_t>(i) < c.layer_colours.size()
                             ? c.layer_colours[static_cast<std::size_t>(i)] : 0;
        // INT32_MIN has no positive counterpart, so negating it would overflow; it becomes
        // INT32_MAX instead.
        if (colour < 0)
            colour = colour == INT32_MIN ? INT32_MAX : -colour;
        // Colour 35 gives h = 3, d = 5, hue = 2/24 = 0.0833 and v = 0.5. Colour 7 gives h = 0, so
        // its hue is left at 0 and goes unused.
        const int32_t h = colour / 10;
        const int32_t d = colour % 10;
        const float hue = h >= 1 ? static_cast<float>(h - 1) / 24.0f : 0.0f;
        const float v = static_cast<float>(d) / 10.0f;
        // The number is the layer's table position padded to four digits, as in Layer0003, and
        // skipping layer "0" does not shift it.
        script_printf("Layer%.4d _= nill ? 0 : (sol.'%s' )#GetYOTAttrb(%d,%d,%.4f,%.4f);", i,
                      script_safe(c.layers[i].name).c_str(), h, d, hue, v);
    }
}

} // namespace brannik

/*
 * Keeps the layer and block name lists together with their per-entry arrays, and writes the script
 * lists that solids are appended to. An entry's index is also the number in its script variable,
 * at least four digits wide: index 7 is Layer0007 or Block0007.
 */
#include "lists.h"

#include "channel.h"
#include "state.h"

#include <cstring>

namespace brannik {

void add_layer_name(std::string_view name)
{
    Converter& c = cv();
    c.layers.add_name(name);
    // Grows only, with 0 for new entries, so colours already stored survive a later name.
    if (c.layer_colours.size() < static_cast<std::size_t>(c.layers.size()))
        c.layer_colours.resize(static_cast<std::size_t>(c.layers.size()), 0);
}

void add_block_name(std::string_view name)
{
    Converter& c = cv();
    c.blocks.add_name(name);
    const std::size_t n = static_cast<std::size_t>(c.blocks.size());
    if (c.block_solids.size() < n) {
        c.block_solids.resize(n, 0);
        c.block_flags.resize(n, 0);
    }
}

void write_layer_lines()
{
    Converter& c = cv();
    for (int32_t i = 0; i < c.layers.size(); ++i)
        script_printf("Layer%.4d = [);   LayerName = LayerName#['%s');", i,
                      script_safe(c.layers[i].name).c_str());
}

void write_block_lines()
{
    Converter& c = cv();
    for (int32_t i = 0; i < c.blocks.size(); ++i)
        script_printf("Block%.4d = [);   BlockName = BlockName#['%s');", i,
                      script_safe(c.blocks[i].name).c_str());
}

void write_list_heads()
{
    script_printf("Blockname = [);");
    script_printf("Layername = [);");
}

// The counter goes by index, the script variable by n: inside block definitions the current block,
// elsewhere the layer, or 0 when its name is not found.
void add_solid_to_list(int32_t index)
{
    Converter& c = cv();
    const bool block_word = std::strcmp(c.list_word, "Block") == 0;
    if (block_word && index >= 0 && static_cast<std::size_t>(index) < c.block_solids.size())
        ++c.block_solids[static_cast<std::size_t>(index)];
    int32_t n;
    if (c.section == kBlocks) {
        n = c.current_block;
    } else {
        n = c.layers.find_name_or_zero(c.layer_name);
        script_printf("printdxferror( \"add solid to Layer %d of %d\");", n, c.layers.size());
    }
    script_printf("%c%s%.4d = %s%.4d#[sol);", c.list_prefix, c.list_word, n, c.list_word, n);
}

} // namespace brannik

// Converters of the entity kinds that become solids.
#pragma once

#include <cstdio>

namespace brannik {

void convert_text(std::FILE* in);
void convert_solid(std::FILE* in);
void convert_trace(std::FILE* in);
void convert_line(std::FILE* in);
void convert_3dline(std::FILE* in);
void convert_circle(std::FILE* in);
void convert_arc(std::FILE* in);
void convert_insert(std::FILE* in);

// Largest number of instances one INSERT array may write, and all of them together.
inline constexpr long long kMaxInsertInstances = 100000;
inline constexpr long long kMaxDrawingInsertInstances = 1000000;

} // namespace brannik

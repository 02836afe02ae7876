# Sourced by scripts/run.sh (". scripts/project-env.sh BUILD_DIR"): the
# environment kurvo's project directories come from, for a run from the
# source tree.
# - Unless YOT_D_ROOT says where, the project tree and the current-project
#   file go under the build directory (models of "f name" are then read from
#   BUILD_DIR/project-root/projects/demo_prj/prxenv).
# - Unless YOT_D_FONTS names one, the fonts directory that Curve > Font...
#   lists is BUILD_DIR/fonts, holding the machine's DejaVu faces (links to
#   them), which the outline tool reads.
project_env_build="$(cd "${1:?build directory}" && pwd)"

if [ -z "${YOT_D_ROOT:-}" ]; then
  export YOT_D_ROOT="$project_env_build/project-root"
  mkdir -p "$YOT_D_ROOT/projects"
  export YOT_F_CURPROJ="${YOT_F_CURPROJ:-$YOT_D_ROOT/curproject}"
fi

if [ -z "${YOT_D_FONTS:-}" ]; then
  export YOT_D_FONTS="$project_env_build/fonts"
  mkdir -p "$YOT_D_FONTS"
  for face in /usr/share/fonts/truetype/dejavu/DejaVu*.ttf; do
    if [ -e "$face" ]; then ln -sf "$face" "$YOT_D_FONTS/"; fi
  done
fi
unset project_env_build

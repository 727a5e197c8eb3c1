# KELVO.EXE under DOSBox: the attribute bits as DOS keeps them on FAT. A
# directory is walked when its directory bit is set and it is neither hidden
# nor system; read-only and archive bits do not matter. Every file counts.
# An entry with the volume-label bit is not delivered to the walk's search,
# so neither walked nor counted.
source "$(dirname "$0")/lib.sh" "$@"

# A directory of each attribute that FAT can hold (attribute_volume).
while read -r attrib outcome; do
    new_volume < <(attribute_volume "$attrib")
    dos_case "directory of attribute $attrib $outcome" 0 -- <<< "${!outcome}"
done <<'EOF'
0x10 walked
0x11 walked
0x30 walked
0x31 walked
0x12 passed_over
0x14 passed_over
0x16 passed_over
0x32 passed_over
0x18 passed_over
0x38 passed_over
0x33 passed_over
EOF

new_volume <<< "$file_attributes_volume"
dos_case "hidden, system, read-only and archived files" 0 -- <<EOF
$header
C:\\WORK                          63    3.18%
 SUB                          1,920   96.82%
                        -----------
TOTAL:                        1,983
EOF

run_cases
finish

# Flags every target shares. Floating point is strict everywhere: no
# contraction into fused multiply-adds and no fast-math, so results are the
# same bits on every build. The 32-bit Windows build does its float math in
# SSE2 and realigns the stack on entry, since the host may call with 4-byte
# alignment.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                    -ffp-contract=off -fno-fast-math -fvisibility=hidden -fvisibility-inlines-hidden)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
  # Each DLL and test program carries its runtime, so it stands alone.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(ORLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzing (clang only): every library carries both sanitizers and the
# fuzzer's edge coverage; the fuzz targets alone link libFuzzer. Comparison
# tracing stays in the targets' own files: in the per-sample loops of the
# modules and the session replay it cost a third of the run and traced only
# loop counters and buffer fills.
if(ORLO_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -fsanitize-coverage=inline-8bit-counters,indirect-calls,pc-table)
  add_link_options(-fsanitize=address,undefined)
endif()

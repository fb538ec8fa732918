set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Contraction would make a mesh depend on the processor that the library was compiled for.
add_compile_options(-ffp-contract=off -fno-math-errno -Wall -Wextra -Wno-missing-field-initializers)
if(CMAKE_BUILD_TYPE MATCHES "^Rel" AND CMAKE_CXX_COMPILER_ID STREQUAL GNU AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # When optimising, these versions see overlapping copies inside std::string where there are none.
  add_compile_options(-Wno-restrict)
endif()
if(VORNIX_WERROR)
  add_compile_options(-Werror)
endif()

if(VORNIX_SANITIZE)
  add_compile_options(-fsanitize=${VORNIX_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${VORNIX_SANITIZE})
endif()

if(VORNIX_COVERAGE)
  add_compile_options(--coverage)
  add_link_options(--coverage)
endif()

if(VORNIX_BUILD_FUZZER)
  # Tracing comparisons would slow geometry down several times, and the input has no magic numbers to find.
  add_compile_options(-fsanitize-coverage=inline-8bit-counters,pc-table)
endif()

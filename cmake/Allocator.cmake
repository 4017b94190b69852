# The process's allocator. The application allocates and frees small blocks all the time (every
# published screen state is a tree of JSON values, built by the screen and released once the next one
# is published), and glibc's malloc spends most of that time merging its free lists; mimalloc's
# per-thread free lists make the same work about three times cheaper (bench_list_model). Linked
# into an executable, Debian's shared mimalloc replaces malloc, free and operator new for the whole
# process; Platform/AllocatorSettings.cpp sets how soon it gives memory back. The sanitizer and fuzz
# trees keep their runtimes' allocators (they must see every block).
option(LUMORA_MIMALLOC "Link the application and its benchmarks with mimalloc" ON)

# lumora_use_allocator(TARGET): TARGET (an executable) allocates through mimalloc.
function(lumora_use_allocator target)
    if(NOT LUMORA_MIMALLOC OR LUMORA_SANITIZE OR LUMORA_FUZZ)
        return()
    endif()
    find_package(mimalloc 2.0 REQUIRED)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Platform/AllocatorSettings.cpp)
    # The executable's own references to malloc and operator new bind to the first library that
    # defines them, so mimalloc goes before everything else on the link line.
    get_target_property(linked ${target} LINK_LIBRARIES)
    if(linked)
        set_target_properties(${target} PROPERTIES LINK_LIBRARIES "mimalloc;${linked}")
    else()
        target_link_libraries(${target} PRIVATE mimalloc)
    endif()
endfunction()

# Precompiled headers. Most of a translation unit's compile time here is spent parsing the same few
# heavy headers (the JSON library, the standard library, GoogleTest, the HTTP server used by the test
# fixtures, Qt). Each library precompiles them once; the unit-test and integration-test executables
# share one precompiled header (built by lumora_test_pch), and so do the benchmarks, since each group
# is compiled with the same flags.

set(LUMORA_STD_PCH
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <thread> <unordered_map> <vector>)
set(LUMORA_LIBRARY_PCH ${LUMORA_STD_PCH} <nlohmann/json.hpp>)
set(LUMORA_TEST_PCH ${LUMORA_LIBRARY_PCH} <gtest/gtest.h> <gmock/gmock.h> <httplib.h>)
set(LUMORA_QT_PCH <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QUrl> <QtGui/QImage>
    <QtQml/QQmlEngine> <QtQuick/QQuickItem>)

set(LUMORA_BENCH_PCH ${LUMORA_LIBRARY_PCH} <benchmark/benchmark.h> <httplib.h>)

# lumora_precompile(<target> <LIBRARY|TEST|BENCH|QT|QT_TEST>)
function(lumora_precompile target kind)
    if(kind STREQUAL "LIBRARY")
        target_precompile_headers(${target} PRIVATE ${LUMORA_LIBRARY_PCH})
    elseif(kind STREQUAL "TEST")
        target_precompile_headers(${target} PRIVATE ${LUMORA_TEST_PCH})
    elseif(kind STREQUAL "BENCH")
        target_precompile_headers(${target} PRIVATE ${LUMORA_BENCH_PCH})
    elseif(kind STREQUAL "QT")
        target_precompile_headers(${target} PRIVATE ${LUMORA_LIBRARY_PCH} ${LUMORA_QT_PCH})
    elseif(kind STREQUAL "QT_TEST")
        target_precompile_headers(${target} PRIVATE ${LUMORA_TEST_PCH} ${LUMORA_QT_PCH})
    else()
        message(FATAL_ERROR "lumora_precompile: unknown kind ${kind}")
    endif()
endfunction()

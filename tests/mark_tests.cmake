# Read by ctest, after a program's discovered cases: puts seeker_discover_tests' marks on them (tests/CMakeLists.txt).
#
# Set by the caller: seeker_target, seeker_executable, seeker_cmake, seeker_labels, seeker_timing
# (gtest patterns) and seeker_processors. gtest_discover_tests has left the
# cases in ${seeker_target}_untimed and ${seeker_target}_timed.
set(seeker_marks "")
if(seeker_processors)
    list(APPEND seeker_marks PROCESSORS ${seeker_processors})
endif()
foreach(seeker_case IN LISTS ${seeker_target}_untimed)
    set_tests_properties("${seeker_case}" PROPERTIES LABELS "${seeker_labels}" ${seeker_marks})
endforeach()
foreach(seeker_case IN LISTS ${seeker_target}_timed)
    set_tests_properties("${seeker_case}" PROPERTIES LABELS "${seeker_labels};timing" RUN_SERIAL TRUE ${seeker_marks})
endforeach()
# Each pattern must still name a case once the program is built: a renamed
# case would otherwise lose its mark without a word.
if(EXISTS "${seeker_executable}")
    foreach(seeker_pattern IN LISTS seeker_timing)
        string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" seeker_regex "${seeker_pattern}")
        string(REPLACE "*" ".*" seeker_regex "${seeker_regex}")
        string(REPLACE "?" "." seeker_regex "${seeker_regex}")
        set(seeker_matched FALSE)
        foreach(seeker_case IN LISTS ${seeker_target}_timed)
            # A case's name, then its parameter's words after two spaces.
            if(seeker_case MATCHES "^${seeker_regex}(  |$)")
                set(seeker_matched TRUE)
            endif()
        endforeach()
        if(NOT seeker_matched)
            add_test(${seeker_target}_TIMING_MATCHES_NOTHING "${seeker_cmake}" -E echo
                     "the TIMING pattern ${seeker_pattern} of ${seeker_target} names none of its cases")
            set_tests_properties(${seeker_target}_TIMING_MATCHES_NOTHING PROPERTIES WILL_FAIL TRUE)
        endif()
    endforeach()
endif()

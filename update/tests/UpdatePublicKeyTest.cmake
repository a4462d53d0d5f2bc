# The configure-time check of the update signing key, on good keys and malformed ones, each in a cmake of its
# own since a malformed key stops the configure:
#     cmake -DQUORVANE_TEST_KEYS=<folder of the test key pairs> -P UpdatePublicKeyTest.cmake
cmake_minimum_required(VERSION 3.25)
if(DEFINED QUORVANE_KEY_UNDER_TEST)
    include(${CMAKE_CURRENT_LIST_DIR}/../UpdatePublicKey.cmake)
    quorvane_check_update_public_key("${QUORVANE_KEY_UNDER_TEST}")
    return()
endif()

file(STRINGS "${QUORVANE_TEST_KEYS}/release-test.pub" _lines)
list(GET _lines 1 good)
file(STRINGS "${QUORVANE_TEST_KEYS}/other.pub" _lines)
list(GET _lines 1 other)
string(SUBSTRING "${good}" 0 55 short)
string(SUBSTRING "${good}" 3 53 afterPrefix)
string(SUBSTRING "${good}" 4 52 afterFourth)

set(accepted "${good}" "${other}")
set(refused
    "RWQabc"                 # base64, but of far fewer bytes
    "${short}"               # one character short
    "${good}A"               # one too many
    "${good}="               # padded
    "RWA${afterPrefix}"      # 42 bytes, but not starting "Ed"
    "RWU${afterPrefix}"      # "Ed" needs Q to T as the third character
    "rwq${afterPrefix}"      # the alphabet is case-sensitive
    "RWQ!${afterFourth}"     # not base64
    " ${short}"              # a blank around the key
    "untrusted comment: minisign public key 4288964ED25D7B11")
set(failures "")
# No key at all is accepted too: such a build refuses every installer.
foreach(key IN LISTS accepted refused ITEMS "")
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DQUORVANE_KEY_UNDER_TEST=${key}" -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    if(key STREQUAL "" OR key IN_LIST accepted)
        if(NOT result EQUAL 0)
            list(APPEND failures "refused \"${key}\": ${errors}")
        endif()
    elseif(result EQUAL 0 OR NOT errors MATCHES "QUORVANE_UPDATE_PUBLIC_KEY is not a minisign public key")
        list(APPEND failures "accepted \"${key}\" (${result}): ${errors}")
    endif()
endforeach()
if(failures)
    string(REPLACE ";" "\n" failures "${failures}")
    message(FATAL_ERROR "${failures}")
endif()

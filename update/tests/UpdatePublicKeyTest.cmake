# The configure-time check of the update signing key, on good keys and malformed ones, each in a cmake of its
# own since a malformed key stops the configure; a refused value never shows in the output:
#     cmake -DQUORVANE_TEST_KEYS=<folder of the test key pairs> -DQUORVANE_TEST_WORK=<scratch folder>
#           -P UpdatePublicKeyTest.cmake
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
# The key line of a secret key file (unencrypted, as the test keys are), and of an encrypted one.
file(STRINGS "${QUORVANE_TEST_KEYS}/release-test.key" _lines)
list(GET _lines 1 secret)
string(SUBSTRING "${secret}" 8 -1 _secretRest)
set(encryptedSecret "RWRTY0Iy${_secretRest}")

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
    "untrusted comment: minisign public key 4288964ED25D7B11"
    "${secret}"              # a secret key given by mistake
    "${encryptedSecret}")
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
    else()
        string(LENGTH "${key}" length)
        string(FIND "${errors}" "${key}" shown)
        string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}") # CMake wraps its messages
        if(NOT shown EQUAL -1 OR NOT flat MATCHES "is ${length} characters long")
            list(APPEND failures "refused a key of ${length} characters without its length, or printed it: ${errors}")
        endif()
    endif()
endforeach()
foreach(key IN ITEMS "${secret}" "${encryptedSecret}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DQUORVANE_KEY_UNDER_TEST=${key}" -P ${CMAKE_CURRENT_LIST_FILE}
        ERROR_VARIABLE errors OUTPUT_QUIET)
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}")
    if(NOT flat MATCHES "looks like a minisign secret key")
        list(APPEND failures "a secret key is not called one: ${errors}")
    endif()
endforeach()

# A real configure given a secret key fails without printing it, and leaves it out of the cache.
set(project "${QUORVANE_TEST_WORK}/key-project")
file(REMOVE_RECURSE "${project}")
file(WRITE "${project}/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\nproject(KeyCheck NONE)\n"
     "set(QUORVANE_UPDATE_PUBLIC_KEY \"\" CACHE STRING \"key\")\n"
     "include(\"${CMAKE_CURRENT_LIST_DIR}/../UpdatePublicKey.cmake\")\n"
     "quorvane_check_update_public_key(\"\${QUORVANE_UPDATE_PUBLIC_KEY}\")\n")
execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${project}/build" "-DQUORVANE_UPDATE_PUBLIC_KEY=${secret}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}${errors}" "${secret}" shown)
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}")
if(result EQUAL 0 OR NOT shown EQUAL -1 OR NOT flat MATCHES "looks like a minisign secret key")
    list(APPEND failures "the configure with a secret key (${result}) printed it or did not say what it is: "
                         "${output}${errors}")
endif()
if(EXISTS "${project}/build/CMakeCache.txt")
    file(READ "${project}/build/CMakeCache.txt" cache)
    string(FIND "${cache}" "${secret}" kept)
    if(NOT kept EQUAL -1)
        list(APPEND failures "the secret key stayed in the configure's cache")
    endif()
endif()
file(REMOVE_RECURSE "${project}")
if(failures)
    string(REPLACE ";" "\n" failures "${failures}")
    message(FATAL_ERROR "${failures}")
endif()

/*
 * Defines a test assertion that runs a statement and records a non-fatal gtest failure unless it
 * throws the named exception type with exactly the given what() text.
 */
#pragma once
// EXPECT_THROW_MSG(statement, Kind, "exact message"): the statement throws Kind (or a subclass) whose what() is
// exactly the message.
#include <gtest/gtest.h>

#include <string>

// Reaching the line after the statement means nothing was thrown. Kind is matched before the
// std::exception handler; an exception not derived from std::exception leaves the macro uncaught.
#define EXPECT_THROW_MSG(statement, Kind, message)                                                             \
    do {                                                                                                       \
        try {                                                                                                  \
            statement;                                                                                         \
            ADD_FAILURE() << "expected " #Kind " from " #statement;                                            \
        } catch (const Kind& quorvane_e_) {                                                                    \
            EXPECT_EQ(std::string(quorvane_e_.what()), std::string(message));                                  \
        } catch (const std::exception& quorvane_e_) {                                                          \
            ADD_FAILURE() << "expected " #Kind ", got another exception: " << quorvane_e_.what();              \
        }                                                                                                      \
    } while (false)

kora_add_test(test_database LABEL platform SOURCES test_database.cpp LIBS kora_platform)
find_program(KORA_SQLITE3 sqlite3 REQUIRED)
target_compile_definitions(test_database PRIVATE KORA_SQLITE3="${KORA_SQLITE3}")

kora_add_test(test_database LABEL platform SOURCES test_database.cpp LIBS kora_platform)

kora_add_test(test_database LABEL platform SOURCES database_test.cpp LIBS kora_platform)

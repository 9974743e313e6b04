// The text type of the whole program and the readers every file reader is
// built on.
#ifndef PELLISTRAD_CORE_CSTRING_H
#define PELLISTRAD_CORE_CSTRING_H

#include <istream>
#include <ostream>

class my_string {
public:
    // Longest text any operation accepts.
    static constexpr int max_length = 1001100;

    char* str;   // owned, always NUL-terminated at str[length]
    int delta;   // growth step of the appending operations (100)
    int length;  // characters before the NUL
    int size;    // bytes usable at str (the growth rules' figure)

    // Shared line buffer of read_line (max_length + 1 bytes); the core driver
    // may allocate it up front and free it at its end.
    static char* _buf;

    my_string();
    my_string(char const* s);  // empty when s has max_length characters or more
    my_string(my_string const& other);
    ~my_string();

    my_string& operator=(my_string const& other);
    my_string& operator=(char* s);
    my_string& operator=(char const* s);
    my_string& operator=(char const& c);
    my_string& operator=(int value);
    my_string& operator=(double value);

    my_string& operator+=(my_string const& other);
    my_string& operator+=(char* s);
    my_string& operator+=(char const* s);
    my_string& operator+=(char c);

    // Readers. All but GetNextQuota empty the text first.
    // 1, or 2 when the line held a NUL byte (the text ends before it);
    // drops a CR before the LF.
    int read_line(std::istream& in);
    void read_token(std::istream& in);
    void read_to_delim(std::istream& in, char delim);
    void read_to_delim(std::istream& in);
    bool GetNextQuota(std::istream& in);  // appends the next "quoted" text
    friend std::istream& operator>>(std::istream& in, my_string& s);

    // Queries.
    bool is_null() const { return length == 0; }
    bool contains(char const* other) const;
    bool contains(my_string const& other) const;
    bool contains(char c) const;
    int find_first_of(char const& c) const;   // -1 when absent
    int find_last_of(char const& c) const;    // length when absent
    int rfind(my_string const& other) const;  // first occurrence, -1 when absent

    // Editing in place.
    void remove(int start, int count);
    int removes(my_string const& other);
    my_string extract_sub_str(char c);
    void remove_blanks();
    void remove_eol_and_lf();
    void reverse_string();
    // Paths of this system: only '/' separates folders, a backslash is part
    // of a name.
    void rm_path();
    void extract_path();
    void remove_extension();
    void Lower();
    void to_lower();
    void Upper();
    void to_upper();
    void convert_to_slash();
    void convert_to_html_slash();
    void convert_to_backslash();
    void convert_to_underline();
    void convert_dot_to_underline();

    // Copies.
    my_string extract_after(char c) const;
    my_string extract_before(char c) const;
    my_string convert_blank_to_html_blank() const;
    my_string convert_blank_to_linux_blank() const;
    my_string convert_blank_to_underline() const;

private:
    // Short texts (allele and locus names, identifiers: most of the texts of a
    // run) live in the object itself: no allocation at all.
    static constexpr int kInline = 16;
    char inline_[kInline];

    // Where a buffer of n bytes lives: the inline one whenever it fits (the
    // callers then move bytes within it when it is already the current one).
    char* buffer_for(int n);
    void release(char* p) {
        if (p != inline_) delete[] p;
    }
    void replace_buffer(int new_size);
    void grow_keep(int needed);
    void assign_bytes(char const* p, int n);
    void append_bytes(char const* p, int n);
    void push_char(char c);
    void read_until(std::istream& in, int a, int b);
    void reset_for_reading();
};

// Empty when the two lengths add up to more than max_length.
my_string operator+(my_string const& a, my_string const& b);
my_string operator+(my_string const& a, char* b);
my_string operator+(my_string const& a, char const* b);

std::ostream& operator<<(std::ostream& out, my_string const& s);

// Cuts the C string at the last occurrence of c and returns its index;
// -1 (string unchanged) when c is absent.
int my_strtok_right(char* s, char c);

#endif

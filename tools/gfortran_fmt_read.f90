! Reads "kind format |field|" lines from standard input and prints, for each,
! the line followed by what an internal READ of the field under the format
! stores: the item's bits in hexadecimal (CHARACTER items: the text between
! bars), or ERR when the READ fails.  The driver tools/gen_fmt_read.py makes
! the cases.
program fmt_read
  implicit none
  character(len=400) :: line, fmt
  character(len=200) :: field
  character(len=8) :: kind
  character(len=64) :: res, ch
  integer :: ios, p1, p2, p3, n, m
  integer(1) :: i1
  integer(2) :: i2
  integer(4) :: i4
  integer(8) :: i8
  real(4) :: r4
  real(8) :: r8
  real(16) :: r16
  logical(1) :: l1
  logical(4) :: l4
  do
    read (*, '(A)', iostat=ios) line
    if (ios /= 0) exit
    p1 = index(line, ' ')
    kind = line(1:p1-1)
    p2 = index(line(p1+1:), ' ') + p1
    fmt = line(p1+1:p2-1)
    p3 = index(line, '|')
    n = index(line, '|', back=.true.) - p3 - 1
    field = line(p3+1:p3+n)
    res = ' '
    select case (kind)
    case ('I1')
      i1 = 0
      read (field(1:n), fmt, iostat=ios) i1
      write (res, '(Z2.2)') i1
    case ('I2')
      i2 = 0
      read (field(1:n), fmt, iostat=ios) i2
      write (res, '(Z4.4)') i2
    case ('I4')
      i4 = 0
      read (field(1:n), fmt, iostat=ios) i4
      write (res, '(Z8.8)') i4
    case ('I8')
      i8 = 0
      read (field(1:n), fmt, iostat=ios) i8
      write (res, '(Z16.16)') i8
    case ('R4')
      r4 = 0
      read (field(1:n), fmt, iostat=ios) r4
      write (res, '(Z8.8)') transfer(r4, 0_4)
    case ('R8')
      r8 = 0
      read (field(1:n), fmt, iostat=ios) r8
      write (res, '(Z16.16)') transfer(r8, 0_8)
    case ('R16')
      r16 = 0
      read (field(1:n), fmt, iostat=ios) r16
      write (res, '(Z32.32)') transfer(r16, 0_16)
    case ('L1')
      l1 = .false.
      read (field(1:n), fmt, iostat=ios) l1
      write (res, '(Z2.2)') transfer(l1, 0_1)
    case ('L4')
      l4 = .false.
      read (field(1:n), fmt, iostat=ios) l4
      write (res, '(Z8.8)') transfer(l4, 0_4)
    case default
      ! CHm: a CHARACTER(m) item
      read (kind(3:), *) m
      ch = ' '
      read (field(1:n), fmt, iostat=ios) ch(1:m)
      res = '|' // ch(1:m) // '|'
    end select
    if (ios /= 0) res = 'ERR'
    write (*, '(A,1X,A,1X,"|",A,"|",1X,A)') trim(kind), trim(fmt), field(1:n), trim(res)
  end do
end program

! Reads "kind hex-bits format" lines from standard input and prints, for
! each, the value written into a character variable under the format,
! between bars.  The driver tools/gen_fmt_write.py makes the cases.
program fmt_write
  implicit none
  character(len=400) :: line, fmt, buf
  character(len=2) :: kind
  integer(8) :: bits
  integer(1) :: i1
  integer(2) :: i2
  integer(4) :: i4
  real(4) :: r4
  real(8) :: r8
  logical(4) :: l4
  integer :: ios, p, n
  do
    read (*, '(A)', iostat=ios) line
    if (ios /= 0) exit
    kind = line(1:2)
    p = index(line(4:), ' ') + 3
    if (kind == 'CH') then
      n = p - 4
      fmt = line(p+1:)
      buf = ' '
      write (buf, fmt) line(4:p-1)
    else
      read (line(4:p-1), '(Z16)') bits
      fmt = line(p+1:)
      buf = ' '
      select case (kind)
      case ('I1')
        i1 = int(bits, 1)
        write (buf, fmt) i1
      case ('I2')
        i2 = int(bits, 2)
        write (buf, fmt) i2
      case ('I4')
        i4 = int(bits, 4)
        write (buf, fmt) i4
      case ('I8')
        write (buf, fmt) bits
      case ('R4')
        i4 = int(bits, 4)
        r4 = transfer(i4, r4)
        write (buf, fmt) r4
      case ('R8')
        r8 = transfer(bits, r8)
        write (buf, fmt) r8
      case ('L4')
        i4 = int(bits, 4)
        l4 = transfer(i4, l4)
        write (buf, fmt) l4
      end select
    end if
    write (*, '(A)') '|' // trim(buf) // '|'
  end do
end program fmt_write
